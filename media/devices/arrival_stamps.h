#pragma once
// Stamps for a device whose source gives its buffers no usable times: each buffer gets the
// pipeline's running time at which it left the source, taken from the element's clock on the
// streaming thread.
//
// A picture is taken at an instant and leaves the device soon after, so its stamp is its
// arrival. A sound buffer holds samples captured over its whole length and leaves the device
// once the last of them is in, so its stamp is its arrival less its length (never below zero):
// stamped at arrival, the sound would lag the picture by one buffer. Stamps never go back.

#include <gst/gst.h>

namespace media {

// Stamps every buffer that leaves `output`, a device element's source pad, for as long as the
// pad lives.
void stampOnArrival(GstPad* output);

}  // namespace media

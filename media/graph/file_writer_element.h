#pragma once
// The element that writes a recording's file. A file or a device is written by filesink. A
// named pipe is written by fdsink through a descriptor opened without blocking: filesink would
// open it blocking (waiting without end for a reader), and a write into a pipe whose reader
// stopped reading would block inside the system where no state change can take it down. fdsink
// waits for room in the pipe on a poll that a state change interrupts, so a stuck pipe is a
// writer that makes no progress, ended by the graph's stall bound like any other.

#include "gst/ptr.h"

#include <string>

namespace media {

// Null, with the reason in `error`, when the element cannot be made.
ElementPtr makeFileWriter(const std::string& path, std::string* error);

// Closes what the writer writes to, once it has been taken down for good (a filesink closes
// its file itself; a pipe's reader sees the end of the data only when its descriptor closes).
void closeFileWriter(GstElement* writer);

}  // namespace media

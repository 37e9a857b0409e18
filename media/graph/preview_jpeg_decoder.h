#pragma once
// The preview's JPEG decoder: the first element of the video window's renderer. A camera's
// JPEG frames are decoded for the preview only, so it decodes them at the smallest of the
// fractions 1, 1/2, 1/4, 1/8 of their size that still covers the preview, straight to BGRx
// (the decoder's scaled inverse DCT: much of the work of a full-size decode is never done).
// It takes only JPEG frames at least about twice the preview's size (a full-size decode is
// jpegdec's, in front of it); raw frames pass through untouched.

#include "gst/ptr.h"

namespace media {

// A new decoder for a preview of `width` x `height` pixels (0 x 0: decode at full size);
// null when the element type cannot be registered.
ElementPtr makePreviewJpegDecoder(int width, int height);

// The fraction's denominator (1, 2, 4 or 8) the decoder uses for a `imageWidth` x
// `imageHeight` picture shown at `width` x `height`: the largest whose picture still covers
// the preview in both directions.
int previewJpegScaleDenominator(int imageWidth, int imageHeight, int width, int height);

}  // namespace media

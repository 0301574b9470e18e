#pragma once
// The one scaled copy of an opaque picture (a video frame) onto a canvas in memory, done by libyuv
// instead of cairo: its box filter averages the source pixels each destination pixel covers when the
// picture shrinks (and interpolates bilinearly when it grows), at a fraction of the cost of cairo's
// filters of comparable quality (its best filter spends about 90 ms on a 1080p picture shrunk to a
// phone's view; this copy under half a millisecond). It takes only what it draws exactly as cairo would,
// give or take the filter and half a pixel of placement: a B, G, R, x picture, painted opaque (every
// written pixel gets alpha 1), axis-aligned (a vertical flip allowed), into a 32-bit image surface
// without a device offset, through a clip of whole-pixel rectangles. Anything else is left to the caller.
// Threads: the thread that owns the cairo context.

#include <cairo.h>

namespace farview::device {

class Image;

enum class CopyFilter { Nearest, Box };

// Copies `image` (Layout::Bgrx) into the group target of `cairo` where `imageToDevice` puts it (image
// pixels, row 0 first, to the target's pixels), inside the context's clip. False, having drawn nothing,
// when the case is not one this copy takes.
bool copyOpaqueImage(cairo_t* cairo, const Image& image, const cairo_matrix_t& imageToDevice, CopyFilter filter);

}  // namespace farview::device

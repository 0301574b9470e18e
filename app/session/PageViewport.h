#pragma once
// The geometry a viewport message gives a page: the source rectangle on the host display and the scale
// from host pixels to view points, in single precision. The source height is what the view shows of
// the host display at that scale, at least 1 and at most the host display's height.
// A source width of 0 or a view of no width gives no geometry (the page keeps what it has).
// Threads: pure function, any thread.

#include <cstdint>
#include <optional>

#include "app/pages/PageGeometry.h"

// viewWidth, viewHeight: the view's bounds in points; hostHeight: the host display's height (0 none).
std::optional<PageGeometry> viewportGeometry(std::uint32_t srcX, std::uint32_t srcY, std::uint32_t srcWidth,
                                             float viewWidth, float viewHeight, float hostHeight);

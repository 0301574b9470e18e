#pragma once
// The rule that fits a new remote page into the view: the page's rectangle on the host display becomes
// the source rectangle that is drawn and the scale (view points per host pixel). The page is fitted to
// the view's width and centred vertically when the view shows more host rows than the page is tall,
// else fitted to the view's height and centred horizontally; the source rectangle is then kept on the
// host display, the far edge winning when the host is smaller than the rectangle (a host of 0 x 0 gives
// negative origins).
// All arithmetic is in single precision, as the engine draws with it.
// Threads: any; a pure function.

#include <memory>
#include <optional>
#include <string>

struct PageRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct PageGeometry {
  float srcX = 0;
  float srcY = 0;
  float srcWidth = 0;
  float srcHeight = 0;
  float scale = 1;
};

// The geometry of `page` on a host display of `hostWidth` x `hostHeight` pixels shown in a view of
// `viewWidth` x `viewHeight` points. None when the page or the view has no size (a width or height of
// 0 or less), where no finite scale exists: the record then keeps a new record's geometry.
std::optional<PageGeometry> newPageGeometry(const PageRect& page, int hostWidth, int hostHeight, float viewWidth,
                                            float viewHeight);

class TesseraPageInfo;

// A new record named `name` with the geometry above (a new record's geometry when there is none).
std::shared_ptr<TesseraPageInfo> initNewPage(const std::string& name, const PageRect& page, int hostWidth,
                                             int hostHeight, float viewWidth, float viewHeight);

// Sets the record's source rectangle and scale (its offsets stay).
void applyPageGeometry(TesseraPageInfo& record, const PageGeometry& geometry);

#include "app/screen/ClientView.h"

#include "app/screen/ClientRemoteView.h"
#include "device/ui/Toolbar.h"

ClientView::ClientView(farview::device::Rect frame) : View(frame) {
  setClearsBeforeDrawing(false);
  // Content mode top-left: the stand-in never stretches a view's content on resize.
}

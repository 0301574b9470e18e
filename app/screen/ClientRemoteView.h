#pragma once
// `ClientRemoteView`: the main screen's remote page. It never shows the launch picture behind the page.
// Threads: as TesseraView (main thread; `refresh` from any thread).

#include "binding/TesseraView.h"

class ClientRemoteView : public TesseraView {
 public:
  bool displayBG() const override { return false; }

 protected:
  using TesseraView::TesseraView;
};

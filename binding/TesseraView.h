#pragma once
// The view that shows the remote page. It holds the view core (a Tessera::ViewiOS) and draws by one of
// two paths, chosen once when it is made:
// - OpenGL ES 2, when the platform has it, the view's layer is an OpenGL layer and its context can be
//   made: a display link calls `render` at every screen refresh and the view core draws planar YUV
//   pictures with the ES2Renderer;
// - the canvas otherwise: the decoder makes RGB pictures, `refresh` asks for a redraw, and `draw` puts
//   the newest picture and the loupe on the view's canvas.
// A subclass may show the application's launch image until pictures arrive (`displayBG`).
// Made only by `create`, which runs `initInternal` once the object is complete (a subclass's overrides
// are in place then). The application subclasses it for its main screen.
// Threads: main thread only, except `refresh`, which any thread may call (the decoder thread does after
// every picture): it reads only atomics and posts the redraw with a weak reference.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/ViewiOS.h"
#include "device/canvas/Image.h"
#include "device/ui/View.h"
#include "engine/session/ClientHandle.h"

namespace farview::device {
class DisplayLink;
class ImageView;
class MainLoop;
}  // namespace farview::device

class TesseraPageInfo;
class TesseraView;

// What a TesseraView keeps besides the UI layer's view. Main thread only, except the two atomics that
// `refresh` reads.
struct TesseraViewPrivateData {
  TesseraViewPrivateData(Tessera::Platform* platform, TesseraView* view, farview::device::MainLoop& loop)
      : cppView(platform, view), loop(loop) {}

  // The picture the frame image shows: a new session's decoder numbers its pictures from 0 again and a
  // restarted decoder's buffers are new, so all three decide.
  struct FrameKey {
    ClientHandle client = nullptr;
    int number = 0;
    const uint8_t* pixels = nullptr;
    bool operator==(const FrameKey&) const = default;
  };

  Tessera::ViewiOS cppView;  // first
  std::shared_ptr<farview::device::DisplayLink> displayLink;  // OpenGL ES 2 path only
  std::optional<FrameKey> lastFrame;    // canvas path: what frameImage shows; none at first
  // Canvas path: the page whose placement the last drawn picture had; none before one was drawn.
  const Tessera::PageInfo* drawnPage = nullptr;
  // Canvas path: the boxes (device pixels of the view) that the drawn passes may have left other than
  // black, the last picture's and loupe's; none before the first pass (the whole view then).
  std::optional<std::vector<farview::device::Rect>> canvasInk;
  farview::device::ImageRef frameImage;  // over the decoder's RGB buffer, no copy; valid while locked
  farview::device::ImageRef loupeImage;  // canvas path: "loupe.png"; null when missing
  farview::device::ImageMaskRef loupeMask;  // canvas path: from "loupemask.png"; null when missing
  std::shared_ptr<farview::device::ImageView> backgroundImageView;  // nil until first needed
  farview::device::MainLoop& loop;      // the main loop the redraws and the display link run on
  uint64_t canvasFramesDisplayed = 0;   // canvas path: passes that drew a picture and reported it displayed
  std::atomic<bool> canvasPath{false};  // set once by initInternal
  std::atomic<bool> rendering{true};    // the view core's rendering flag, for refresh
};

class TesseraView : public farview::device::View {
 public:
  // Makes a T (TesseraView or a subclass) from `args` (the frame first, when given), then sets it up.
  template <typename T = TesseraView, typename... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    struct Made final : T {
      explicit Made(Args&&... a) : T(std::forward<Args>(a)...) {}
    };
    std::shared_ptr<T> view = std::make_shared<Made>(std::forward<Args>(args)...);
    static_cast<TesseraView&>(*view).initInternal();
    return view;
  }
  // The layer kind the view is made with: OpenGL when the platform has OpenGL ES 2.
  static farview::device::Layer::Kind layerClass();

  // The display link first (no tick reaches a view being taken down), then the renderer with its
  // context current, the context, the images, the view core.
  ~TesseraView() override;

  TesseraViewPrivateData& d() const;
  Tessera::ViewiOS& cppView() const;

  // YES: the launch image shows until the first picture is drawn.
  virtual bool displayBG() const { return false; }
  // "<UILaunchImageFile>-Landscape.png" of the bundle's Info.plist; "" when the key is absent.
  virtual std::string launchImageName() const;
  // Any thread: on the canvas path, while rendering is on, a redraw on the main loop.
  virtual void refresh();

  void didMoveToSuperview() override;
  // The display-link tick (OpenGL ES 2 path).
  void render();
  // The canvas path's drawing (the UI layer's draw callback).
  bool drawsContent() const override;
  void draw(farview::device::Canvas& canvas, const farview::device::Rect& dirty) override;

  // Drawing on and off (OpenGL ES 2 path only; nothing without a display link).
  void startRender();
  void stopRender();

  // The page the view core shows; reading it requires one.
  TesseraPageInfo& currentPage() const;
  void setCurrentPage(TesseraPageInfo* page);
  bool loupeEnabled() const;
  void setLoupeEnabled(bool enabled);
  float loupeX() const;
  void setLoupeX(float x);
  float loupeY() const;
  void setLoupeY(float y);
  bool supportsYuv() const;
  // Main thread: the view shows a picture of the session it is attached to (not the cleared surface
  // before the session's first picture, nor another session's last one), drawn where the page it
  // shows now places it.
  bool showsPicture() const;

 protected:
  explicit TesseraView(farview::device::Rect frame = {});

 private:
  friend class Tessera::ViewiOS;
  void initInternal();
  // initInternal's two paths; the OpenGL ES 2 one is false when its context cannot be made.
  bool initGles2();
  void initCanvas();
  // Draws the locked picture and the loupe (steps between the lock and the displayed report).
  void drawFrame(farview::device::Canvas& canvas, ClientHandle client, uint8_t* rgb);

  std::unique_ptr<TesseraViewPrivateData> _private;
};

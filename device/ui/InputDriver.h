#pragma once
// What tests use as a person would: fingers on the screen go through hit testing, keys go to the
// first responder through the keyboard, the device turns, the status bar is tapped, the application is
// sent to the background and back, URLs are opened into it, a call interrupts the sound, a photo is
// picked. After every step a short moment (kStepSeconds) passes on the main loop so that posted calls
// and the calls of the next turn have run: on a virtual clock (tests) the clock is moved; on the real
// clock (a scripted tour of the running program) the loop runs for that long.
// Threads: main thread only, outside the loop's own callbacks (the driver runs the loop).

#include <functional>
#include <string>
#include <vector>

#include "device/canvas/Image.h"
#include "device/ui/Geometry.h"
#include "device/ui/InterfaceOrientation.h"
#include "device/ui/Responder.h"
#include "device/ui/TouchDispatcher.h"

namespace farview::device {

class AlertView;
class Application;
class AudioSession;
class ActionSheet;
class NavigationController;
class Picker;
class Popover;
class SegmentedControl;
class TableView;
class View;
struct IndexPath;

class InputDriver {
 public:
  static constexpr double kStepSeconds = 0.05;
  explicit InputDriver(Application& application);

  // Lets `seconds` of the loop's time pass, running what falls due.
  void wait(double seconds);
  // Runs the loop until `done` answers true (asked after every moment of kStepSeconds, and first before
  // any time passes) or `limit` seconds of the loop's time have passed. True when `done` answered true.
  bool waitUntil(const std::function<bool()>& done, double limit);
  // The same for a condition on what the loop's own callbacks change (the user interface's state): with
  // the real clock it is asked after every callback only, and the loop sleeps in between.
  bool waitUntilChanged(const std::function<bool()>& done, double limit);
  // Lets every transition and animation of the moment finish (one second).
  void settle() { wait(1.0); }

  // Fingers, in screen coordinates.
  void down(const std::vector<FingerPoint>& fingers);
  void move(const std::vector<FingerPoint>& fingers);
  void up(const std::vector<FingerPoint>& fingers);
  void cancelTouches();
  void tap(Point point);
  // At the view's centre, once it is scrolled into view as a person would scroll it.
  void tap(View& view);
  // When `view` lies in a scroll view and is outside what a person sees of it (or under the on-screen
  // keyboard), moves the scroll view's content until it is in view. True when something scrolled.
  bool scrollIntoView(View& view);
  void doubleTap(Point point);
  void longPress(Point point, double seconds = 1.0);
  void drag(Point from, Point to, int steps = 4);
  // Two fingers about `center`, on a horizontal line, from `startDistance` apart to `endDistance`.
  void pinch(Point center, double startDistance, double endDistance, int steps = 4);
  // Where `view`'s centre is on the screen.
  static Point screenPoint(View& view, Point local);
  static Point screenCenter(View& view);

  // The on-screen keyboard (it must be up; false and nothing typed when it is not).
  bool type(const std::string& text);
  bool backspace();
  bool pressReturn();
  // The hardware keyboard: attach or detach it; keys go to the first responder.
  void attachHardwareKeyboard(bool attached);
  void hardwareType(const std::string& text);
  void hardwareKey(KeyPress::Kind kind);

  // The system's panels and bars, through hit testing. False when the thing to tap is not there.
  bool tapAlertButton(int index);  // on the topmost alert
  bool tapSheetButton(ActionSheet& sheet, int index);
  bool tapOutsidePopover(Popover& popover);
  bool tapBack(NavigationController& navigation);
  // Scrolls the row into view, then taps the row where no control of it is.
  bool tapRow(TableView& table, IndexPath path);
  // In editing mode: taps the row's delete control, then its confirmation button.
  bool tapDeleteControl(TableView& table, IndexPath path);
  bool tapSegment(SegmentedControl& control, int index);
  // Drags the component's column until `row` is selected.
  bool spinPicker(Picker& picker, int component, int row);

  void rotate(InterfaceOrientation orientation);
  void tapStatusBar();

  // The life cycle as a person would cause it.
  void pressHome();        // resign active, enter the background
  void returnToApplication();  // enter the foreground, become active
  void lockScreen();       // resign active
  void unlockScreen();     // become active
  void terminate();
  void openUrl(const std::string& url, const std::string& sourceApplication = "");
  // The photo picker on the screen, whichever controller presented it: a person picks `image` (with its
  // orientation) or cancels. False when no picker is shown.
  bool pickPhoto(const ImageRef& image);
  bool cancelPhotoPicker();
  // A phone call interrupts the sound (and makes the application inactive while it rings).
  void beginAudioInterruption(AudioSession& session);
  void endAudioInterruption(AudioSession& session);

 private:
  bool onScreenKeyboardUp() const;
  void key(const KeyPress& key);

  Application& m_application;
};

}  // namespace farview::device

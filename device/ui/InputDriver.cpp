/*
 * Each action calls into the application, its window's touch dispatcher, the keyboard or a
 * control, and most end with wait(kStepSeconds) so that what the action posted has run before the
 * next call. Controls are reached by tapping screen points converted from view coordinates, after
 * scrolling the view into sight where a scroll view holds it. The photo picker calls go straight
 * to the shown picker.
 */
#include "device/ui/InputDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "device/Check.h"
#include "device/audio/AudioSession.h"
#include "device/text/Utf16.h"
#include "device/ui/ActionSheet.h"
#include "device/ui/AlertView.h"
#include "device/ui/Application.h"
#include "device/ui/ImagePicker.h"
#include "device/ui/NavigationController.h"
#include "device/ui/Picker.h"
#include "device/ui/Popover.h"
#include "device/ui/ScrollView.h"
#include "device/ui/SegmentedControl.h"
#include "device/ui/TableView.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {

InputDriver::InputDriver(Application& application) : m_application(application) {}

// The seconds are truncated to the loop clock's ticks; a virtual loop's clock is moved by that
// span, firing what falls due, and a real loop runs for it.
void InputDriver::wait(double seconds) {
  const auto span = std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(seconds));
  MainLoop& loop = m_application.loop();
  if (loop.isVirtual()) {
    loop.advance(span);
  } else {
    loop.runFor(span);
  }
}

bool InputDriver::waitUntil(const std::function<bool()>& done, double limit) {
  MainLoop& loop = m_application.loop();
  const MainLoop::Clock::time_point end =
      loop.now() + std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(limit));
  while (!done()) {
    const auto left = end - loop.now();
    if (left <= MainLoop::Clock::duration::zero()) return false;
    // A step is never longer than the time left, so the loop's time does not pass the limit: a
    // limit of 0.12 s waits 0.05, 0.05, then 0.02, and if done is still false the next pass finds
    // nothing left and returns false.
    wait(std::min(kStepSeconds, std::chrono::duration<double>(left).count()));
  }
  return true;
}

bool InputDriver::waitUntilChanged(const std::function<bool()>& done, double limit) {
  MainLoop& loop = m_application.loop();
  // On a virtual clock the condition is polled step by step, as waitUntil does.
  if (loop.isVirtual()) return waitUntil(done, limit);
  // An infinite, NaN, zero or negative limit becomes zero, and larger ones are capped at 1e9
  // seconds so the conversion into the clock's integer ticks stays in range.
  const double clamped = std::isfinite(limit) && limit > 0 ? std::min(limit, 1e9) : 0.0;
  return loop.runAsleepUntil(
      done, std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(clamped)));
}

void InputDriver::down(const std::vector<FingerPoint>& fingers) {
  m_application.window().touches().began(fingers, m_application.now());
  wait(kStepSeconds);
}

void InputDriver::move(const std::vector<FingerPoint>& fingers) {
  m_application.window().touches().moved(fingers, m_application.now());
  wait(kStepSeconds);
}

void InputDriver::up(const std::vector<FingerPoint>& fingers) {
  m_application.window().touches().ended(fingers, m_application.now());
  wait(kStepSeconds);
}

void InputDriver::cancelTouches() {
  m_application.window().touches().cancelAll(m_application.now());
  wait(kStepSeconds);
}

// One finger, id 0, goes down and up at the same point; with a step after each phase a tap takes
// 0.1 s of loop time, and doubleTap takes 0.2 s.
void InputDriver::tap(Point point) {
  down({{0, point}});
  up({{0, point}});
}

Point InputDriver::screenPoint(View& view, Point local) { return view.convertPointTo(local, nullptr); }

Point InputDriver::screenCenter(View& view) {
  const Rect b = view.bounds();
  return screenPoint(view, centerOf(b));
}

void InputDriver::tap(View& view) {
  // Scrolling comes first because the centre's screen point is computed afterwards, from the
  // view's moved position.
  scrollIntoView(view);
  tap(screenCenter(view));
}

bool InputDriver::scrollIntoView(View& view) {
  ScrollView* scroll = nullptr;
  // The nearest enclosing scroll view with scrolling enabled is taken; disabled ones on the way
  // are skipped.
  for (View* v = view.superview(); v != nullptr && scroll == nullptr; v = v->superview()) {
    if (auto* s = dynamic_cast<ScrollView*>(v); s != nullptr && s->isScrollEnabled()) scroll = s;
  }
  if (scroll == nullptr || view.isHidden()) return false;
  // In the scroll view's content: the view, and what a person sees (less the keyboard over it).
  const Rect target = view.convertRectTo(view.bounds(), scroll).standardized();
  Rect visible = scroll->bounds();
  const Keyboard& keyboard = m_application.keyboard();
  if (keyboard.isShown() && !keyboard.hardwareKeyboardAttached()) {
    const Rect covered = scroll->convertRectFrom(keyboard.shownFrame(), nullptr).standardized();
    // The keyboard shortens the visible area only when it overlaps it and its top lies below the
    // area's top; the area then ends at the keyboard's top.
    if (!covered.intersection(visible).isEmpty() && covered.minY() > visible.minY()) {
      visible = Rect(visible.x(), visible.y(), visible.width(), covered.minY() - visible.minY());
    }
  }
  constexpr double kMargin = 4;
  double by = 0;
  // by changes the vertical content offset: a target above is shown with a 4-point margin; one
  // below moves by its overflow plus the margin, but never past its own top. E.g. with the area at
  // 0–400, a target at 380–440 gives min(44, 380) = 44, and one at 100–600 gives min(204, 100) =
  // 100.
  if (target.minY() < visible.minY()) {
    by = target.minY() - visible.minY() - kMargin;
  } else if (target.maxY() > visible.maxY()) {
    by = std::min(target.maxY() - visible.maxY() + kMargin, target.minY() - visible.minY());
  }
  if (by == 0) return false;
  const Point offset = scroll->contentOffset();
  scroll->setContentOffset(Point{offset.x, offset.y + by});
  wait(kStepSeconds);
  return true;
}

void InputDriver::doubleTap(Point point) {
  tap(point);
  tap(point);
}

void InputDriver::longPress(Point point, double seconds) {
  down({{0, point}});
  wait(seconds);
  up({{0, point}});
}

void InputDriver::drag(Point from, Point to, int steps) {
  // Move i lands at fraction i/steps of the way, so the last move reaches `to` before the finger
  // lifts there; 4 steps give 25, 50, 75 and 100 percent, six steps of time in all.
  steps = std::max(1, steps);
  down({{0, from}});
  for (int i = 1; i <= steps; ++i) {
    const double f = static_cast<double>(i) / steps;
    move({{0, Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}}});
  }
  up({{0, to}});
}

void InputDriver::pinch(Point center, double startDistance, double endDistance, int steps) {
  steps = std::max(1, steps);
  // Each finger sits half of d from center, so they are exactly d apart.
  auto fingers = [&](double d) {
    return std::vector<FingerPoint>{{0, Point{center.x - d / 2, center.y}}, {1, Point{center.x + d / 2, center.y}}};
  };
  down(fingers(startDistance));
  for (int i = 1; i <= steps; ++i) {
    move(fingers(startDistance + (endDistance - startDistance) * static_cast<double>(i) / steps));
  }
  up(fingers(endDistance));
}

bool InputDriver::onScreenKeyboardUp() const {
  return m_application.keyboard().isShown() && !m_application.keyboard().hardwareKeyboardAttached();
}

void InputDriver::key(const KeyPress& key) {
  m_application.window().deliverKey(key);
  wait(kStepSeconds);
}

bool InputDriver::type(const std::string& text) {
  if (!onScreenKeyboardUp()) return false;
  const std::u16string units = utf8ToUtf16(text);
  // Each key press carries the slice that utf16LengthAfter gives from i, and i advances by that
  // length, with one step after each press.
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t n = utf16LengthAfter(units, i);
    key(KeyPress{KeyPress::Kind::Text, units.substr(i, n)});
    i += n;
  }
  return true;
}

bool InputDriver::backspace() {
  if (!onScreenKeyboardUp()) return false;
  key(KeyPress{KeyPress::Kind::Backspace, {}});
  return true;
}

bool InputDriver::pressReturn() {
  if (!onScreenKeyboardUp()) return false;
  key(KeyPress{KeyPress::Kind::Return, {}});
  return true;
}

void InputDriver::attachHardwareKeyboard(bool attached) {
  m_application.keyboard().setHardwareKeyboardAttached(attached);
  wait(kStepSeconds);
}

void InputDriver::hardwareType(const std::string& text) {
  // The same splitting as type, but sent whether or not the on-screen keyboard is up.
  const std::u16string units = utf8ToUtf16(text);
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t n = utf16LengthAfter(units, i);
    key(KeyPress{KeyPress::Kind::Text, units.substr(i, n)});
    i += n;
  }
}

void InputDriver::hardwareKey(KeyPress::Kind kind) { key(KeyPress{kind, {}}); }

bool InputDriver::tapAlertButton(int index) {
  auto alerts = m_application.visibleAlerts();
  if (alerts.empty()) return false;
  // The last of visibleAlerts is taken as the topmost.
  Button* button = alerts.back()->buttonView(index);
  if (!button) return false;
  tap(*button);
  return true;
}

bool InputDriver::tapSheetButton(ActionSheet& sheet, int index) {
  Button* button = sheet.buttonView(index);
  if (!button) return false;
  tap(*button);
  return true;
}

bool InputDriver::tapOutsidePopover(Popover& popover) {
  if (!popover.isVisible() || !popover.contentViewController().isViewLoaded()) return false;
  View& content = *popover.contentViewController().view();
  const Rect inside = content.convertRectTo(content.bounds(), nullptr);
  const Rect screen = m_application.screenBounds();
  // The corners, 2 points in, are tried in turn, and the first one outside the content's screen
  // rectangle is tapped; content covering all four gives false.
  for (Point p : {Point{2, 2}, Point{screen.width() - 2, 2}, Point{2, screen.height() - 2},
                  Point{screen.width() - 2, screen.height() - 2}}) {
    if (!inside.contains(p)) {
      tap(p);
      return true;
    }
  }
  return false;
}

bool InputDriver::tapBack(NavigationController& navigation) {
  Button* back = navigation.isViewLoaded() ? navigation.navigationBar().backButton() : nullptr;
  if (!back) return false;
  tap(*back);
  return true;
}

bool InputDriver::tapRow(TableView& table, IndexPath path) {
  table.scrollToRow(path);
  TableViewCell* cell = table.cellForRow(path);
  if (!cell) return false;
  const Rect b = cell->bounds();
  // From 2 points in, every 8 points along the middle line, the first point that hits the cell,
  // its content view or its text label is tapped, so points over other subviews are skipped.
  for (double x = b.minX() + 2; x < b.maxX(); x += 8) {
    const Point screen = screenPoint(*cell, Point{x, b.midY()});
    View* hit = m_application.window().hitTest(screen);
    if (hit == cell || hit == &cell->contentView() || hit == &cell->textLabel()) {
      tap(screen);
      return true;
    }
  }
  return false;
}

bool InputDriver::tapDeleteControl(TableView& table, IndexPath path) {
  table.scrollToRow(path);
  TableViewCell* cell = table.cellForRow(path);
  if (!cell || !cell->deleteControl()) return false;
  tap(*cell->deleteControl());
  // The delete control has already been tapped when this gives false.
  if (!cell->confirmationButton()) return false;
  tap(*cell->confirmationButton());
  return true;
}

bool InputDriver::tapSegment(SegmentedControl& control, int index) {
  if (index < 0 || index >= control.numberOfSegments()) return false;
  tap(screenPoint(control, centerOf(control.segmentFrame(index))));
  return true;
}

bool InputDriver::spinPicker(Picker& picker, int component, int row) {
  if (component < 0 || component >= picker.numberOfComponents()) return false;
  const Rect column = picker.componentFrame(component);
  // A flick of at most one row at a time stays inside the picker; the last one selects the row.
  for (int attempts = 0; attempts < 1000 && picker.selectedRow(component) != row; ++attempts) {
    const int before = picker.selectedRow(component);
    const double distance = (row > before ? 1 : -1) * Picker::kRowHeight;
    const Point from{column.midX(), column.midY() + distance / 2};
    const Point to{column.midX(), column.midY() - distance / 2};
    drag(screenPoint(picker, from), screenPoint(picker, to));
    if (picker.selectedRow(component) == before) return false;
  }
  return picker.selectedRow(component) == row;
}

void InputDriver::rotate(InterfaceOrientation orientation) {
  // A full settle instead of one step, so the rotation has finished before the next action.
  m_application.rotateTo(orientation);
  settle();
}

void InputDriver::tapStatusBar() {
  m_application.statusBarTapped();
  wait(kStepSeconds);
}

void InputDriver::pressHome() {
  m_application.enterBackground();
  wait(kStepSeconds);
}

void InputDriver::returnToApplication() {
  m_application.becomeActive();
  wait(kStepSeconds);
}

void InputDriver::lockScreen() {
  m_application.resignActive();
  wait(kStepSeconds);
}

void InputDriver::unlockScreen() {
  m_application.becomeActive();
  wait(kStepSeconds);
}

void InputDriver::terminate() {
  m_application.terminate();
  wait(kStepSeconds);
}

void InputDriver::openUrl(const std::string& url, const std::string& sourceApplication) {
  m_application.openUrlIntoApplication(url, sourceApplication);
  wait(kStepSeconds);
}

bool InputDriver::pickPhoto(const ImageRef& image) {
  // pick is called directly, without hit testing, so this works whichever controller presented the
  // picker.
  ImagePicker* picker = ImagePicker::shownIn(m_application.window());
  if (!picker) return false;
  picker->pick(image);
  wait(kStepSeconds);
  return true;
}

bool InputDriver::cancelPhotoPicker() {
  ImagePicker* picker = ImagePicker::shownIn(m_application.window());
  if (!picker) return false;
  picker->cancel();
  wait(kStepSeconds);
  return true;
}

void InputDriver::beginAudioInterruption(AudioSession& session) {
  // The application resigns active before the interruption begins, and the end undoes both in
  // reverse order.
  m_application.resignActive();
  session.beginInterruption();
  wait(kStepSeconds);
}

void InputDriver::endAudioInterruption(AudioSession& session) {
  session.endInterruption();
  m_application.becomeActive();
  wait(kStepSeconds);
}

}  // namespace farview::device

/*
 * Plays a parsed tour on the application's window through an input driver, one step at a time, and
 * reports each step. play runs the steps in order and stops at the first failure or once the
 * application has terminated. run dispatches on the step kind: tapTarget turns a label into a
 * screen point, typeText and pressKey send input, holds evaluates wait conditions, and the screen
 * takes snapshots. A "condition" names a predicate registered beforehand, either by exact name or
 * as a word followed by a number. Each finished step can go to the line sink as one JSON line.
 */
#include "device/tour/TourPlayer.h"

#include <json/json.h>

#include <cstdio>
#include <system_error>

#include "device/runloop/MainThread.h"
#include "device/text/Utf16.h"
#include "device/tour/LabelledViews.h"
#include "device/ui/Application.h"
#include "device/ui/InputDriver.h"
#include "device/ui/Keyboard.h"
#include "device/ui/Screen.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace {

const char* keyName(KeyPress::Kind key) {
  switch (key) {
    case KeyPress::Kind::Return: return "return";
    case KeyPress::Kind::Backspace: return "backspace";
    case KeyPress::Kind::Tab: return "tab";
    case KeyPress::Kind::Left: return "left";
    case KeyPress::Kind::Right: return "right";
    case KeyPress::Kind::Up: return "up";
    case KeyPress::Kind::Down: return "down";
    default: return "key";
  }
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string pointText(Point p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
  return text;
}

std::string conditionText(const TourCondition& condition) {
  switch (condition.kind) {
    case TourCondition::Kind::Visible: return quoted(condition.subject) + " visible";
    case TourCondition::Kind::Hidden: return quoted(condition.subject) + " hidden";
    case TourCondition::Kind::Enabled: return quoted(condition.subject) + " enabled";
    case TourCondition::Kind::Tappable: return quoted(condition.subject) + " tappable";
    case TourCondition::Kind::Named: return "condition " + quoted(condition.subject);
  }
  return {};
}

// How many characters (code points) `text` holds: what a line says instead of the text.
std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // Only bytes that are not continuation bytes are counted. For example, C3 A9 counts as one
    // character.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

TourPlayer::TourPlayer(Application& application, InputDriver& driver, Screen& screen,
                       std::filesystem::path snapshotFolder)
    : m_application(application), m_driver(driver), m_screen(screen), m_snapshotFolder(std::move(snapshotFolder)) {}

void TourPlayer::registerCondition(const std::string& name, std::function<bool()> predicate) {
  // A second registration under the same name replaces the first.
  m_conditions[name] = std::move(predicate);
}

void TourPlayer::registerNumberedCondition(const std::string& word, std::function<bool(int)> predicate) {
  m_numberedConditions[word] = std::move(predicate);
}

std::optional<bool> TourPlayer::numberedCondition(const std::string& name) const {
  // The last space splits the name. For example, "row 12" gives the word "row" and the digits
  // "12".
  const std::size_t space = name.rfind(' ');
  if (space == std::string::npos) return std::nullopt;
  const auto found = m_numberedConditions.find(name.substr(0, space));
  if (found == m_numberedConditions.end() || !found->second) return std::nullopt;
  // A whole number from 1, without a sign or leading zeros, that an int holds.
  const std::string digits = name.substr(space + 1);
  // At most 9 digits keeps std::stoi within an int. A leading zero, a sign or other characters
  // refuse the name, e.g. "row 0" or "row 07".
  if (digits.empty() || digits.size() > 9 || digits.front() == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return found->second(std::stoi(digits));
}

std::string TourPlayer::lineFor(const TourStepResult& result) {
  Json::Value line(Json::objectValue);
  line["step"] = result.step;
  line["kind"] = tourStepKindName(result.kind);
  line["passed"] = result.passed;
  line["detail"] = result.detail;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  // Empty indentation keeps the object on one line, and emitUTF8 writes non-ASCII text as-is
  // rather than as escapes.
  writer["emitUTF8"] = true;
  return Json::writeString(writer, line);
}

TourReport TourPlayer::play(const Tour& tour) {
  FARVIEW_UI_THREAD();
  TourReport report;
  report.steps = static_cast<int>(tour.steps.size());
  for (std::size_t i = 0; i < tour.steps.size(); ++i) {
    TourStepResult result;
    // Once the application has terminated, no further step is run.
    if (!terminated()) result = run(tour.steps[i], report);
    result.step = static_cast<int>(i) + 1;
    // A step during which the application terminated is neither written to the sink nor counted,
    // even if it passed.
    if (terminated()) {
      report.cutShort = true;
      report.failure = "step " + std::to_string(result.step) + ": the application terminated before the tour's end";
      break;
    }
    if (m_lineSink) m_lineSink(lineFor(result));
    // Only a failing step's line is written before the tour stops.
    if (!result.passed) {
      report.failure = "step " + std::to_string(result.step) + ": " + result.detail;
      break;
    }
    ++report.stepsPassed;
  }
  return report;
}

std::optional<std::string> TourPlayer::tapTarget(const TourStep& step, Point* point) {
  // A step without a label uses its raw point, with no check of what shows there.
  if (step.label.empty()) {
    *point = step.point;
    return std::nullopt;
  }
  LabelledTarget target = findLabelled(m_application.window(), step.label, step.offset);
  // Scrolled out of view or under the keyboard: a person scrolls it into view first.
  if (target.status != LabelledTarget::Status::Found && target.view != nullptr &&
      m_driver.scrollIntoView(*target.view)) {
    target = findLabelled(m_application.window(), step.label, step.offset);
  }
  if (target.status != LabelledTarget::Status::Found) return describeRefusal(target, step.label);
  *point = target.point;
  return std::nullopt;
}

std::string TourPlayer::typeText(const std::string& text, bool* passed) {
  Keyboard& keyboard = m_application.keyboard();
  const std::string typed = "typed " + std::to_string(characterCount(text)) + " characters";
  if (keyboard.hardwareKeyboardAttached()) {
    // A hardware keyboard types into the first responder, so one must exist. Each early return
    // leaves *passed untouched.
    if (!m_application.window().firstResponder()) return "no text input is being edited";
    m_driver.hardwareType(text);
    *passed = true;
    return typed;
  }
  // The driver's false answer means the on-screen keyboard could not take the text.
  if (!m_driver.type(text)) return "the keyboard is not up";
  *passed = true;
  return typed;
}

std::string TourPlayer::pressKey(KeyPress::Kind key, bool* passed) {
  const std::string pressed = std::string("pressed ") + keyName(key);
  if (m_application.keyboard().hardwareKeyboardAttached()) {
    if (!m_application.window().firstResponder()) return "no text input is being edited";
    m_driver.hardwareKey(key);
    *passed = true;
    return pressed;
  }
  bool done = false;
  if (key == KeyPress::Kind::Return) {
    done = m_driver.pressReturn();
  } else if (key == KeyPress::Kind::Backspace) {
    done = m_driver.backspace();
  } else {
    // On screen only return and backspace are available, so tab and the arrows are refused.
    return std::string("the on-screen keyboard has no ") + keyName(key) + " key";
  }
  if (!done) return "the keyboard is not up";
  *passed = true;
  return pressed;
}

bool TourPlayer::terminated() const { return m_application.state() == ApplicationState::Terminated; }

std::optional<bool> TourPlayer::holds(const TourCondition& condition) {
  Window& window = m_application.window();
  switch (condition.kind) {
    case TourCondition::Kind::Visible:
    case TourCondition::Kind::Hidden: {
      const auto status = findLabelled(window, condition.subject).status;
      // Found, Disabled and Covered all count as visible: the view shows even if it is disabled or
      // lies behind another.
      const bool visible = status != LabelledTarget::Status::Missing && status != LabelledTarget::Status::NotShown;
      return condition.kind == TourCondition::Kind::Visible ? visible : !visible;
    }
    case TourCondition::Kind::Enabled: {
      const auto status = findLabelled(window, condition.subject).status;
      // Enabled means shown and interactive, whether covered or not; Disabled and NotShown both
      // fail.
      return status == LabelledTarget::Status::Found || status == LabelledTarget::Status::Covered;
    }
    case TourCondition::Kind::Tappable:
      return findLabelled(window, condition.subject).status == LabelledTarget::Status::Found;
    case TourCondition::Kind::Named: {
      const auto found = m_conditions.find(condition.subject);
      if (found != m_conditions.end() && found->second) return found->second();
      // An exact registration takes precedence over a numbered one. An empty function falls
      // through to the numbered lookup.
      if (const auto numbered = numberedCondition(condition.subject)) return *numbered;
      // nullopt marks an unknown name, which a wait reports at once instead of waiting out its
      // limit.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

TourStepResult TourPlayer::run(const TourStep& step, TourReport& report) {
  TourStepResult result;
  result.kind = step.kind;
  const std::string where = step.label.empty() ? "at " + pointText(step.point) : quoted(step.label);
  switch (step.kind) {
    case TourStepKind::Tap: {
      Point point;
      if (auto refused = tapTarget(step, &point)) {
        result.detail = *refused;
        break;
      }
      m_driver.tap(point);
      result.passed = true;
      result.detail = "tapped " + where;
      break;
    }
    case TourStepKind::Drag: {
      Point from;
      if (auto refused = tapTarget(step, &from)) {
        result.detail = *refused;
        break;
      }
      const Point to{from.x + step.by.x, from.y + step.by.y};
      m_driver.drag(from, to, step.moves);
      result.passed = true;
      result.detail = "dragged " + where + " by " + pointText(step.by);
      break;
    }
    case TourStepKind::Pinch: {
      Point center;
      if (auto refused = tapTarget(step, &center)) {
        result.detail = *refused;
        break;
      }
      m_driver.pinch(center, step.fromDistance, step.toDistance, step.moves);
      result.passed = true;
      char span[64];
      std::snprintf(span, sizeof span, " from %g to %g apart", step.fromDistance, step.toDistance);
      result.detail = "pinched " + where + span;
      break;
    }
    case TourStepKind::Type:
      result.detail = typeText(step.text, &result.passed);
      break;
    case TourStepKind::Key:
      result.detail = pressKey(step.key, &result.passed);
      break;
    case TourStepKind::Wait: {
      // The parser gives every plain pause seconds above 0 and every conditional wait 0.
      if (step.seconds > 0) {
        m_driver.wait(step.seconds);
        result.passed = true;
        char paused[48];
        std::snprintf(paused, sizeof paused, "paused %g s", step.seconds);
        result.detail = paused;
        break;
      }
      // This check also evaluates a known condition once before any waiting begins.
      if (!holds(step.until).has_value()) {
        result.detail = "no condition is registered as " + quoted(step.until.subject);
        break;
      }
      // A termination ends the wait at once.
      // What the conditions look at changes only in the loop's callbacks.
      result.passed =
          m_driver.waitUntilChanged([&] { return terminated() || holds(step.until).value_or(false); }, step.limit);
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g s", step.limit);
      result.detail = (result.passed ? "until " : "not ") + conditionText(step.until) + " within " + limit;
      if (!result.passed && step.until.kind == TourCondition::Kind::Tappable) {
        // Why a finger would not reach it, as a refused tap says.
        result.detail += ": " + describeRefusal(findLabelled(m_application.window(), step.until.subject),
                                                step.until.subject);
      }
      break;
    }
    case TourStepKind::Rotate: {
      const std::string to = orientationName(step.orientation);
      // When the interface is already in that orientation, no rotation is sent.
      if (m_application.statusBarOrientation() == step.orientation) {
        result.passed = true;
        result.detail = "already " + to;
        break;
      }
      m_driver.rotate(step.orientation);
      // Success is judged by the status bar orientation after the call, which is unchanged if the
      // rotation is refused.
      result.passed = m_application.statusBarOrientation() == step.orientation;
      result.detail = result.passed ? "turned to " + to : "the screen in front does not turn to " + to;
      break;
    }
    case TourStepKind::Snapshot: {
      if (m_snapshotFolder.empty()) {
        result.detail = "no snapshot folder was given";
        break;
      }
      std::error_code ec;
      // The error code of folder creation is not checked; only the snapshot's own result decides
      // the step.
      std::filesystem::create_directories(m_snapshotFolder, ec);
      const std::string file = step.name + ".png";
      std::string error;
      if (!m_screen.snapshot((m_snapshotFolder / file).string(), &error)) {
        result.detail = "snapshot " + file + " failed: " + error;
        break;
      }
      // Only snapshots that were written are listed in the report.
      report.snapshots.push_back(file);
      result.passed = true;
      result.detail = file;
      break;
    }
  }
  return result;
}

}  // namespace farview::device

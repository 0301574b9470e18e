#pragma once
// Plays a tour on the device's screen as a person would: every finger and key goes through the input
// driver, so through hit testing and the first responder; a label is tapped only where it shows and a
// finger would reach it (a hidden, covered or disabled control refuses the step). Each step ends in one
// JSON line {"step": n (from 1), "kind", "passed", "detail"}; typed text is never written, only its
// length. The first step that fails ends the tour. Every wait runs the main loop within its limit (on the
// loop's clock: virtual in tests), so a failed tour ends, never hangs. The application's termination
// (closing the window, or a signal the program turns into one) ends the tour at once: the step under
// way is cut short, with no line of its own, and no other step follows.
// Conditions beyond the built-in ones (a label visible, hidden, enabled, tappable) are predicates the
// program registers by name, or by a word for a numbered family ("page 1", "page 2", ...). A wait for a
// label to become tappable that fails says why a finger would not reach it, as a refused tap does.
// Threads: main thread only, outside the main loop's callbacks (playing runs the loop).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/tour/Tour.h"

namespace farview::device {

class Application;
class InputDriver;
class Screen;

struct TourStepResult {
  int step = 0;  // from 1
  TourStepKind kind = TourStepKind::Tap;
  bool passed = false;
  std::string detail;
};

struct TourReport {
  int steps = 0;        // in the tour
  int stepsPassed = 0;
  std::vector<std::string> snapshots;   // file names, in order
  std::optional<std::string> failure;  // "step n: detail" of the step that failed
  bool cutShort = false;                // the application terminated before the tour's end
  bool passed() const { return !failure; }
};

class TourPlayer {
 public:
  // Snapshots go to `snapshotFolder` (made when missing); empty: a snapshot step fails.
  TourPlayer(Application& application, InputDriver& driver, Screen& screen, std::filesystem::path snapshotFolder);

  // A condition a wait can name; a later registration under the same name replaces it.
  void registerCondition(const std::string& name, std::function<bool()> predicate);
  // A family of conditions "<word> N" for every whole number N from 1 (e.g. "page 3"): the predicate
  // gets N. A condition registered by its full name wins over the family.
  void registerNumberedCondition(const std::string& word, std::function<bool(int)> predicate);
  // Where each step's JSON line goes (without a line end); none: nowhere.
  void setLineSink(std::function<void(const std::string&)> sink) { m_lineSink = std::move(sink); }

  TourReport play(const Tour& tour);

  // The JSON line of a step's result.
  static std::string lineFor(const TourStepResult& result);

 private:
  TourStepResult run(const TourStep& step, TourReport& report);
  std::optional<std::string> tapTarget(const TourStep& step, Point* point);
  std::string typeText(const std::string& text, bool* passed);
  std::string pressKey(KeyPress::Kind key, bool* passed);
  std::optional<bool> holds(const TourCondition& condition);
  // The application ended: the tour ends with it.
  bool terminated() const;
  // The family's answer for "<word> N"; none when no family has that word or N is not a whole number
  // from 1.
  std::optional<bool> numberedCondition(const std::string& name) const;

  Application& m_application;
  InputDriver& m_driver;
  Screen& m_screen;
  const std::filesystem::path m_snapshotFolder;
  std::map<std::string, std::function<bool()>> m_conditions;
  std::map<std::string, std::function<bool(int)>> m_numberedConditions;
  std::function<void(const std::string&)> m_lineSink;
};

}  // namespace farview::device

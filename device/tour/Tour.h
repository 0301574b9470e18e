#pragma once
// A scripted tour: the steps a person takes on the device's screen, read from a JSON file, e.g.
//   {"steps": [
//     {"kind": "tap", "label": "Settings"},
//     {"kind": "type", "text": "someone@example.com"},
//     {"kind": "key", "key": "return"},
//     {"kind": "drag", "label": "Page", "by": [0, -120]},
//     {"kind": "pinch", "point": [160, 240], "from": 60, "to": 160},
//     {"kind": "wait", "until": {"visible": "Go"}, "limit": 10},
//     {"kind": "rotate", "to": "landscape-left"},
//     {"kind": "snapshot", "name": "browsing"}]}
// Where a step acts: "label" (a view a person knows by that name, at the centre of its shown part,
// moved by an optional "offset": [dx, dy]) or "point" ([x, y] on the screen). Points are the screen's
// portrait points. Keys: "return", "backspace", "tab", "left", "right", "up", "down". Conditions of a
// wait: {"visible": label}, {"hidden": label}, {"enabled": label}, {"tappable": label} (shown, enabled
// and not covered: a finger put there reaches it), {"condition": name} (a predicate the program
// registered under that name); every such wait has a "limit" in seconds. A wait without a condition is a
// plain pause of "seconds" (above 0, at most 600), e.g. {"kind": "wait", "seconds": 2}. A rotation turns
// the device so that the interface may take "portrait", "landscape-left" (home button on the left),
// "landscape-right" or "upside-down" (the screen in front may refuse it, as on the phone). A snapshot's name is
// letters, digits, '.', '-' and '_' (no leading '.'): it becomes "<name>.png" in the snapshot folder.
// Threads: plain values.

#include <optional>
#include <string>
#include <vector>

#include "device/ui/Geometry.h"
#include "device/ui/InterfaceOrientation.h"
#include "device/ui/Responder.h"

namespace farview::device {

enum class TourStepKind { Tap, Type, Key, Drag, Pinch, Wait, Snapshot, Rotate };
const char* tourStepKindName(TourStepKind kind);

struct TourCondition {
  enum class Kind { Visible, Hidden, Enabled, Tappable, Named };
  Kind kind = Kind::Visible;
  std::string subject;  // the label, or the registered condition's name
};

struct TourStep {
  TourStepKind kind = TourStepKind::Tap;
  // Tap, drag (where it starts), pinch (its centre): a label (empty: at `point`), moved by `offset`.
  std::string label;
  Point point;
  Point offset;
  Point by;                // drag: how far the finger moves
  int moves = 4;           // drag, pinch: finger moves between down and up
  double fromDistance = 0;  // pinch: the fingers' distance apart at the start and at the end
  double toDistance = 0;
  std::string text;        // type: UTF-8
  KeyPress::Kind key = KeyPress::Kind::Return;
  TourCondition until;     // wait
  double limit = 0;        // wait: seconds
  double seconds = 0;      // wait without a condition: how long to pause (above 0)
  std::string name;        // snapshot
  InterfaceOrientation orientation = InterfaceOrientation::Portrait;  // rotate
};

// A rotation's name in a tour ("portrait", "landscape-left", ...), and the orientation of a name.
const char* orientationName(InterfaceOrientation orientation);
std::optional<InterfaceOrientation> orientationNamed(const std::string& name);

struct Tour {
  std::vector<TourStep> steps;
};

// The tour in `json`; none, with a reason naming the step, when it is not a tour.
std::optional<Tour> parseTour(const std::string& json, std::string* error);
// The same from a file.
std::optional<Tour> loadTour(const std::string& path, std::string* error);

}  // namespace farview::device

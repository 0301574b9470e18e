/*
 * Reads a tour from JSON text or a file into Tour values, and translates step kinds and
 * orientations to and from their names. parseTour parses with a nesting cap, then hands each
 * element of "steps" to readStep. readStep picks the kind and checks that kind's fields with small
 * validators, each of which throws StepError with a reason. parseTour catches the first error and
 * reports it with the step's 1-based number. loadTour reads the file and passes its text to
 * parseTour.
 */
#include "device/tour/Tour.h"

#include <json/json.h>

#include <cmath>
#include <map>
#include <memory>

#include "device/LocalFile.h"
#include "device/text/Utf8.h"

namespace farview::device {

// The trailing "?" covers values outside the enumerators.
const char* tourStepKindName(TourStepKind kind) {
  switch (kind) {
    case TourStepKind::Tap: return "tap";
    case TourStepKind::Type: return "type";
    case TourStepKind::Key: return "key";
    case TourStepKind::Drag: return "drag";
    case TourStepKind::Pinch: return "pinch";
    case TourStepKind::Wait: return "wait";
    case TourStepKind::Snapshot: return "snapshot";
    case TourStepKind::Rotate: return "rotate";
  }
  return "?";
}

namespace {

// One table, built on first use, serves both the name-to-orientation and orientation-to-name
// directions.
const std::map<std::string, InterfaceOrientation>& orientationNames() {
  static const std::map<std::string, InterfaceOrientation> kNames = {
      {"portrait", InterfaceOrientation::Portrait},
      {"landscape-left", InterfaceOrientation::LandscapeLeft},
      {"landscape-right", InterfaceOrientation::LandscapeRight},
      {"upside-down", InterfaceOrientation::PortraitUpsideDown}};
  return kNames;
}

}  // namespace

// Each orientation appears once in the table, so the first value match is the only one. An
// orientation absent from the table gives "unknown".
const char* orientationName(InterfaceOrientation orientation) {
  for (const auto& [name, value] : orientationNames()) {
    if (value == orientation) return name.c_str();
  }
  return "unknown";
}

std::optional<InterfaceOrientation> orientationNamed(const std::string& name) {
  const auto found = orientationNames().find(name);
  if (found == orientationNames().end()) return std::nullopt;
  return found->second;
}

namespace {

// Longest wait a step may ask for and most finger moves of one gesture: a tour stays a short run.
constexpr double kMaxLimitSeconds = 600;
constexpr int kMaxMoves = 100;
// This limit counts bytes of the type step's text, not characters.
constexpr std::size_t kMaxTextBytes = 4096;
// A tour file is a few kilobytes of steps; nothing a person writes comes near these.
constexpr std::size_t kMaxTourBytes = 1 << 20;
constexpr int kMaxNesting = 64;

struct StepError {
  std::string reason;
};

// A missing key yields a static null value. Every validator below rejects that value with its own
// message.
const Json::Value& member(const Json::Value& object, const char* key) {
  static const Json::Value kNull;
  return object.isMember(key) ? object[key] : kNull;
}

double finiteNumber(const Json::Value& value, const char* what) {
  // NaN and infinities are refused along with non-numbers. Integers pass and are read as doubles.
  if (!value.isNumeric() || !std::isfinite(value.asDouble())) throw StepError{std::string(what) + " must be a number"};
  return value.asDouble();
}

Point pointValue(const Json::Value& value, const char* what) {
  if (!value.isArray() || value.size() != 2) throw StepError{std::string(what) + " must be [x, y]"};
  // A bad coordinate reports the point's name, e.g. "\"by\" must be a number".
  return Point{finiteNumber(value[0], what), finiteNumber(value[1], what)};
}

std::string nonEmptyString(const Json::Value& value, const char* what) {
  // An empty string is refused before the UTF-8 check runs.
  if (!value.isString() || value.asString().empty()) throw StepError{std::string(what) + " must be a non-empty string"};
  if (!isValidUtf8(value.asString())) throw StepError{std::string(what) + " must be UTF-8"};
  return value.asString();
}

// "label" (with an optional "offset") or "point".
void readTarget(const Json::Value& step, TourStep& out) {
  const bool hasLabel = step.isMember("label");
  const bool hasPoint = step.isMember("point");
  // Having both keys and having neither are refused alike.
  if (hasLabel == hasPoint) throw StepError{"either a \"label\" or a \"point\" is needed"};
  if (hasLabel) {
    out.label = nonEmptyString(step["label"], "\"label\"");
    // "offset" is read only with a label; next to "point" it is never read.
    if (step.isMember("offset")) out.offset = pointValue(step["offset"], "\"offset\"");
  } else {
    out.point = pointValue(step["point"], "\"point\"");
  }
}

void readMoves(const Json::Value& step, TourStep& out) {
  // An absent "moves" keeps the TourStep default.
  if (!step.isMember("moves")) return;
  const Json::Value& moves = step["moves"];
  // isInt rejects fractions such as 2.5 and values beyond an int. 0 and 101 fail the range.
  if (!moves.isInt() || moves.asInt() < 1 || moves.asInt() > kMaxMoves) {
    throw StepError{"\"moves\" must be a whole number from 1 to " + std::to_string(kMaxMoves)};
  }
  out.moves = moves.asInt();
}

double distance(const Json::Value& value, const char* what) {
  const double d = finiteNumber(value, what);
  // Zero is allowed, so a pinch may start or end with the fingers together.
  if (d < 0) throw StepError{std::string(what) + " must not be negative"};
  return d;
}

// A number of seconds above 0 and at most kMaxLimitSeconds.
double secondsWithin(const Json::Value& value, const char* what) {
  const double seconds = finiteNumber(value, what);
  // For example, 0 is refused, 600 is accepted and 600.5 is refused.
  if (seconds <= 0 || seconds > kMaxLimitSeconds) {
    throw StepError{std::string(what) + " must be above 0 and at most " +
                    std::to_string(static_cast<int>(kMaxLimitSeconds)) + " seconds"};
  }
  return seconds;
}

TourCondition readCondition(const Json::Value& until) {
  // A missing "until" reads as null, which is not an object. An object with two conditions fails
  // the size check.
  if (!until.isObject() || until.size() != 1) throw StepError{"\"until\" must hold exactly one condition"};
  static const std::map<std::string, TourCondition::Kind> kKinds = {
      {"visible", TourCondition::Kind::Visible},
      {"hidden", TourCondition::Kind::Hidden},
      {"enabled", TourCondition::Kind::Enabled},
      {"tappable", TourCondition::Kind::Tappable},
      {"condition", TourCondition::Kind::Named}};
  // With exactly one member, the first name is the condition's key.
  const std::string key = until.getMemberNames().front();
  const auto kind = kKinds.find(key);
  if (kind == kKinds.end()) throw StepError{"unknown condition \"" + key + "\""};
  return TourCondition{kind->second, nonEmptyString(until[key], "the condition's subject")};
}

bool isSnapshotName(const std::string& name) {
  // Only ASCII letters, digits, '.', '-' and '_' pass, so a name holds no path separator. The
  // leading-dot rule also excludes "." and "..".
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

TourStep readStep(const Json::Value& step) {
  if (!step.isObject()) throw StepError{"not an object"};
  static const std::map<std::string, TourStepKind> kKinds = {
      {"tap", TourStepKind::Tap},   {"type", TourStepKind::Type}, {"key", TourStepKind::Key},
      {"drag", TourStepKind::Drag}, {"pinch", TourStepKind::Pinch}, {"wait", TourStepKind::Wait},
      {"snapshot", TourStepKind::Snapshot}, {"rotate", TourStepKind::Rotate}};
  const Json::Value& kindValue = member(step, "kind");
  // A non-string "kind" gets the same error as an unknown one.
  const auto kind = kindValue.isString() ? kKinds.find(kindValue.asString()) : kKinds.end();
  if (kind == kKinds.end()) throw StepError{"no known \"kind\""};
  TourStep out;
  out.kind = kind->second;
  switch (out.kind) {
    case TourStepKind::Tap:
      readTarget(step, out);
      break;
    case TourStepKind::Type: {
      const Json::Value& text = member(step, "text");
      // Validity is checked before size, and the size is counted in bytes. Empty text is accepted.
      if (!text.isString() || !isValidUtf8(text.asString()) || text.asString().size() > kMaxTextBytes) {
        throw StepError{"\"text\" must be UTF-8 text of at most " + std::to_string(kMaxTextBytes) + " bytes"};
      }
      out.text = text.asString();
      break;
    }
    case TourStepKind::Key: {
      static const std::map<std::string, KeyPress::Kind> kKeys = {
          {"return", KeyPress::Kind::Return}, {"backspace", KeyPress::Kind::Backspace},
          {"tab", KeyPress::Kind::Tab},       {"left", KeyPress::Kind::Left},
          {"right", KeyPress::Kind::Right},   {"up", KeyPress::Kind::Up},
          {"down", KeyPress::Kind::Down}};
      const Json::Value& key = member(step, "key");
      const auto found = key.isString() ? kKeys.find(key.asString()) : kKeys.end();
      if (found == kKeys.end()) throw StepError{"no known \"key\""};
      out.key = found->second;
      break;
    }
    case TourStepKind::Drag:
      readTarget(step, out);
      out.by = pointValue(member(step, "by"), "\"by\"");
      readMoves(step, out);
      break;
    case TourStepKind::Pinch:
      readTarget(step, out);
      out.fromDistance = distance(member(step, "from"), "\"from\"");
      out.toDistance = distance(member(step, "to"), "\"to\"");
      readMoves(step, out);
      break;
    case TourStepKind::Wait:
      // A pause always gets seconds above 0, while a conditional wait keeps seconds at 0. The
      // player uses this to tell the two apart.
      if (step.isMember("seconds")) {
        // A plain pause: how long a person looks at the screen.
        if (step.isMember("until") || step.isMember("limit")) {
          throw StepError{"a wait has either \"seconds\" or \"until\" with a \"limit\""};
        }
        out.seconds = secondsWithin(member(step, "seconds"), "\"seconds\"");
        break;
      }
      // Without "seconds", both "until" and "limit" are required; a missing one throws from its
      // reader.
      out.until = readCondition(member(step, "until"));
      out.limit = secondsWithin(member(step, "limit"), "\"limit\"");
      break;
    case TourStepKind::Snapshot:
      // A missing or non-string name becomes empty, which isSnapshotName then rejects.
      out.name = member(step, "name").isString() ? step["name"].asString() : "";
      if (!isSnapshotName(out.name)) {
        throw StepError{"\"name\" must be 1 to 64 letters, digits, '.', '-' or '_', not starting with '.'"};
      }
      break;
    case TourStepKind::Rotate: {
      const Json::Value& to = member(step, "to");
      const auto orientation = to.isString() ? orientationNamed(to.asString()) : std::nullopt;
      if (!orientation) {
        throw StepError{"\"to\" must be \"portrait\", \"landscape-left\", \"landscape-right\" or \"upside-down\""};
      }
      out.orientation = *orientation;
      break;
    }
  }
  return out;
}

}  // namespace

std::optional<Tour> parseTour(const std::string& json, std::string* error) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // The reader throws when the text nests deeper than this; a tour needs a handful of levels.
  builder["stackLimit"] = kMaxNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parseError;
  bool parsed = false;
  try {
    // parse returns false with a message on syntax errors.
    parsed = reader->parse(json.data(), json.data() + json.size(), &root, &parseError);
  } catch (const Json::Exception&) {
    parseError = "it nests deeper than " + std::to_string(kMaxNesting) + " levels";
  }
  if (!parsed) {
    if (error) *error = "the tour is not JSON: " + parseError;
    return std::nullopt;
  }
  // A root that is not an object, such as a bare array, reaches the same "no steps" error through
  // the null singleton.
  const Json::Value& steps = root.isObject() ? member(root, "steps") : Json::Value::nullSingleton();
  if (!steps.isArray()) {
    if (error) *error = "the tour has no \"steps\" list";
    return std::nullopt;
  }
  Tour tour;
  // Steps are read in order. The first bad one ends parsing, and no partial tour is returned.
  for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
    try {
      tour.steps.push_back(readStep(steps[i]));
    } catch (const StepError& e) {
      if (error) *error = "step " + std::to_string(i + 1) + ": " + e.reason;
      return std::nullopt;
    } catch (const Json::Exception& e) {
      if (error) *error = "step " + std::to_string(i + 1) + ": " + e.what();
      return std::nullopt;
    }
  }
  return tour;
}

std::optional<Tour> loadTour(const std::string& path, std::string* error) {
  LocalFileProblem problem;
  const std::optional<std::string> text = readLocalFile(path, {kMaxTourBytes, true, {}}, &problem);
  if (!text) {
    // When the read fails, the reader's problem text becomes the error and parsing is not
    // attempted.
    if (error) *error = problem.text;
    return std::nullopt;
  }
  return parseTour(*text, error);
}

}  // namespace farview::device

#pragma once
// The actions a settings item's "Info" "Action" may name: a fixed table of three, whose targets the
// application registers. A name outside the table, or one without a target yet, is logged and does
// nothing: a name read from a file never selects code of its own.
// Threads: the main thread only; no lock.

#include <array>
#include <functional>
#include <map>
#include <string>

#include "app/settings/SettingsTree.h"

namespace farview::app {

class SettingsActions {
 public:
  static constexpr std::array<const char*, 3> kNames = {"settingsLogin", "settingsManage", "loginTypeChanged"};

  explicit SettingsActions(SettingsLog log) : m_log(std::move(log)) {}

  static bool isKnown(const std::string& name);
  // Sets the target of one of the three actions (a name outside the table is a programming error).
  void setTarget(const std::string& name, std::function<void()> target);
  // Runs the named action's target; false (logged) when there is none.
  bool perform(const std::string& name) const;

 private:
  SettingsLog m_log;
  std::map<std::string, std::function<void()>> m_targets;
};

}  // namespace farview::app

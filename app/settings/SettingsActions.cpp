/*
 * Runs settings actions by name from a table of callbacks: setTarget registers one for a name
 * listed in kNames, and perform calls it or logs that nothing ran.
 */
#include "app/settings/SettingsActions.h"

#include <algorithm>

#include "device/Check.h"

namespace farview::app {

bool SettingsActions::isKnown(const std::string& name) {
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

void SettingsActions::setTarget(const std::string& name, std::function<void()> target) {
  FARVIEW_CHECK(isKnown(name));
  m_targets[name] = std::move(target);
}

bool SettingsActions::perform(const std::string& name) const {
  auto target = m_targets.find(name);
  // An entry that holds an empty function counts as missing, so perform never calls an empty
  // std::function.
  if (target == m_targets.end() || !target->second) {
    if (m_log) {
      m_log(isKnown(name) ? "Settings: no target for the action \"" + name + "\"; nothing done"
                          : "Settings: unknown action in the settings file; nothing done");
    }
    return false;
  }
  target->second();
  return true;
}

}  // namespace farview::app

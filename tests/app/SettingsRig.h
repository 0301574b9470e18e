#pragma once
// A settings world in a scratch folder for the settings tests: a bundle made of the test fixtures (or
// the project's resources) with an Info.plist of the versions asked for, a data folder with its
// keychain, user defaults and Documents, and the log lines the settings wrote.
// Threads: the test thread.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/ApplicationSettings.h"
#include "binding/KeychainWrapper.h"
#include "device/store/Keychain.h"
#include "device/store/UserDefaults.h"
#include "device/ui/Bundle.h"
#include "tests/support/ScratchDir.h"

namespace farview::test {

class SettingsRig {
 public:
  static constexpr const char* kBundleIdentifier = "com.farview.settingstest";

  // tests/app/fixtures: a small "Settings.plist" with every rule keyword and nested Subsections, and
  // an "OldSettings.plist".
  static std::filesystem::path fixtures();
  static std::filesystem::path projectResources();

  // The bundle holds the "Settings.plist" and "OldSettings.plist" of `resources`.
  explicit SettingsRig(const std::filesystem::path& resources = fixtures(), const std::string& shortVersion = "2.1",
                       const std::string& build = "57");

  // A context of this world on a device of that idiom.
  app::SettingsContext context(std::optional<device::DeviceProfile::Idiom> idiom = device::DeviceProfile::Idiom::Phone);
  // Where this world's settings files are.
  app::ApplicationSettingsFiles files();
  device::Bundle& bundle() { return *m_bundle; }
  // A fresh application settings object, which loads the files at once.
  std::unique_ptr<app::ApplicationSettings> make(
      std::optional<device::DeviceProfile::Idiom> idiom = device::DeviceProfile::Idiom::Phone);
  // Replaces the bundle's build version (CFBundleVersion).
  void setBuild(const std::string& build);

  std::filesystem::path documents() const { return m_dataRoot / "Documents"; }
  const std::filesystem::path& dataRoot() const { return m_dataRoot; }
  const std::filesystem::path& bundleFolder() const { return m_bundleFolder; }
  void writeDocument(const std::string& name, const std::string& bytes);
  // Python's view of a saved file: "v<Version>" and each saved item as "<section>/<name>=<value>",
  // Subsections as "<name>{...}", separated by "; "; "not binary" when the file is not a binary plist.
  std::string savedView(const std::string& name = "Settings3.plist");
  // Writes a property list that Python makes from `expression` (XML form) into Documents.
  void writeDocumentFromPython(const std::string& name, const std::string& expression);

  device::UserDefaults& userDefaults() { return *m_userDefaults; }
  // A fresh user defaults object, which reads the file now; settings made before keep the old one.
  void reopenUserDefaults();
  KeychainWrapper& keychain() { return m_keychainWrapper; }
  const std::vector<std::string>& logLines() const { return m_log; }
  int countLog(const std::string& line) const;
  bool logMentions(const std::string& text) const;
  void clearLog() { m_log.clear(); }

 private:
  void writeInfo(const std::string& shortVersion, const std::string& build);

  ScratchDir m_scratch;
  std::filesystem::path m_bundleFolder;
  std::filesystem::path m_dataRoot;
  std::string m_shortVersion;
  std::unique_ptr<device::Bundle> m_bundle;
  device::Keychain m_keychain;
  KeychainWrapper m_keychainWrapper;
  std::unique_ptr<device::UserDefaults> m_userDefaults;
  std::vector<std::string> m_log;
};

}  // namespace farview::test

/*
 * Builds the scratch settings world for the settings tests. The constructor copies two settings
 * plists from a resource folder into a bundle folder and has Python write its Info.plist.
 * context() and files() then hand ApplicationSettings raw pointers to the rig's user defaults,
 * bundle and keychain wrapper, so the rig must outlive any settings it makes. Python also writes
 * and reads the plists in Documents, so saved files are checked by a reader other than the code
 * under test. Log lines from the settings gather in m_log for countLog and logMentions.
 */
#include "tests/app/SettingsRig.h"

#include <gtest/gtest.h>

#include <fstream>

#include "device/store/DataFolder.h"
#include "tests/support/RunProcess.h"

namespace farview::test {

std::filesystem::path SettingsRig::fixtures() { return std::filesystem::path(FARVIEW_SOURCE_DIR) / "tests/app/fixtures"; }

std::filesystem::path SettingsRig::projectResources() { return std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources"; }

// Members initialise in declaration order, so m_scratch exists before the two paths built from it,
// and m_keychain exists before m_keychainWrapper refers to it. The keychain and user defaults
// files both lie under the data root.
SettingsRig::SettingsRig(const std::filesystem::path& resources, const std::string& shortVersion,
                         const std::string& build)
    : m_bundleFolder(m_scratch.path() / "bundle"),
      m_dataRoot(m_scratch.path() / "data" / "farview"),
      m_shortVersion(shortVersion),
      m_keychain(device::DataFolder(m_dataRoot).keychainFile()),
      m_keychainWrapper(m_keychain, kBundleIdentifier, "6.1"),
      m_userDefaults(std::make_unique<device::UserDefaults>(device::DataFolder(m_dataRoot).userDefaultsFile(kBundleIdentifier))) {
  std::filesystem::create_directories(m_bundleFolder);
  for (const char* name : {"Settings.plist", "OldSettings.plist"}) {
    // With default options copy_file throws if the source is missing or the target already exists.
    // The bundle folder is new in each scratch folder.
    std::filesystem::copy_file(resources / name, m_bundleFolder / name);
  }
  // m_bundle is created only here, after Info.plist exists.
  writeInfo(shortVersion, build);
}

void SettingsRig::reopenUserDefaults() {
  // The new object opens the file path of the old one, so it reads what has been written to disk
  // since.
  m_userDefaults = std::make_unique<device::UserDefaults>(m_userDefaults->file());
}

void SettingsRig::writeInfo(const std::string& shortVersion, const std::string& build) {
  // The identifier and versions reach the script as arguments rather than as source text, so any
  // string can be written.
  const ProcessResult made = runPython(
      "import plistlib, sys\n"
      "plistlib.dump({'CFBundleIdentifier': sys.argv[2], 'CFBundleShortVersionString': sys.argv[3],\n"
      "               'CFBundleVersion': sys.argv[4]}, open(sys.argv[1], 'wb'))\n",
      {(m_bundleFolder / "Info.plist").string(), kBundleIdentifier, shortVersion, build});
  EXPECT_EQ(0, made.status);
  // The bundle is made again after each write, so it reads the new versions.
  m_bundle = std::make_unique<device::Bundle>(m_bundleFolder);
}

// The short version given at construction stays; only the build changes.
void SettingsRig::setBuild(const std::string& build) { writeInfo(m_shortVersion, build); }

app::SettingsContext SettingsRig::context(std::optional<device::DeviceProfile::Idiom> idiom) {
  app::SettingsContext context;
  context.idiom = idiom;
  context.userDefaults = m_userDefaults.get();
  // The version text is taken from the bundle as it is when context() is called.
  context.version = app::ApplicationSettings::versionText(*m_bundle);
  // Lines from the settings are collected in m_log.
  context.log = [this](const std::string& line) { m_log.push_back(line); };
  return context;
}

app::ApplicationSettingsFiles SettingsRig::files() {
  app::ApplicationSettingsFiles files;
  files.bundle = m_bundle.get();
  // A DataFolder is made by value from the data root on each call.
  files.dataFolder = device::DataFolder(m_dataRoot);
  files.keychain = &m_keychainWrapper;
  return files;
}

std::unique_ptr<app::ApplicationSettings> SettingsRig::make(std::optional<device::DeviceProfile::Idiom> idiom) {
  return std::make_unique<app::ApplicationSettings>(context(idiom), files());
}

void SettingsRig::writeDocument(const std::string& name, const std::string& bytes) {
  // A failed ASSERT here returns only from this helper, not from the calling test, so the test
  // carries on.
  ASSERT_TRUE(device::writeFileAtomically(documents() / name, bytes));
}

void SettingsRig::writeDocumentFromPython(const std::string& name, const std::string& expression) {
  // Documents is created first so that Python's open of a file in it has a folder to write into.
  std::filesystem::create_directories(documents());
  const ProcessResult made =
      runPython("import plistlib, sys\nplistlib.dump(" + expression + ", open(sys.argv[1], 'wb'))\n",
                {(documents() / name).string()});
  ASSERT_EQ(0, made.status) << expression;
}

std::string SettingsRig::savedView(const std::string& name) {
  const ProcessResult view = runPython(
      "import plistlib, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "if not data.startswith(b'bplist00'):\n"
      "    print('not binary'); sys.exit(0)\n"
      "d = plistlib.loads(data)\n"
      "def items(sections):\n"
      "    out = []\n"
      "    for s in sections:\n"
      "        for i in s['Items']:\n"
      "            v = i.get('Value')\n"
      "            if isinstance(v, list):\n"
      "                out.append(i['Name'] + '{' + '; '.join(items(v)) + '}')\n"
      "            else:\n"
      "                out.append(s['Name'] + '/' + i['Name'] + '=' + str(v))\n"
      "    return out\n"
      "print('; '.join(['v%d' % d['Version']] + items(d['Settings'])))\n",
      {(documents() / name).string()});
  EXPECT_EQ(0, view.status);
  std::string out = view.output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int SettingsRig::countLog(const std::string& line) const {
  // Counts only lines equal to the whole text; logMentions matches any substring.
  return static_cast<int>(std::count(m_log.begin(), m_log.end(), line));
}

bool SettingsRig::logMentions(const std::string& text) const {
  return std::any_of(m_log.begin(), m_log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace farview::test

// The check of the bundle's settings files finds the faults it is there for.

#include <gtest/gtest.h>

#include "tests/app/SettingsRig.h"
#include "tests/support/RunProcess.h"

namespace farview::app {
namespace {

// The project's real settings files are copied into a scratch bundle with build "36", then Python
// breaks the copy: a second Email item, a changed DisplayName, an action of "dealloc" and a
// Visibility keyword on the last section.
TEST(SettingsResources, TheCheckNamesEachFault) {
  test::SettingsRig rig(test::SettingsRig::projectResources(), "2.1", "36");
  // The plist path comes in as an argument, so the folder name needs no quoting in the script.
  const test::ProcessResult broken = test::runPython(
      "import plistlib, sys\n"
      "p = sys.argv[1] + '/Settings.plist'\n"
      "d = plistlib.load(open(p, 'rb'))\n"
      "login = d['Settings'][1]['Items']\n"
      "login.append({'Name': 'Email', 'Value': ''})\n"
      "login[2]['DisplayName'] = 'Sign in'\n"
      "login[3]['Info']['Action'] = 'dealloc'\n"
      "d['Settings'][-1]['Visibility'] = 'AccountLogin'\n"
      "plistlib.dump(d, open(p, 'wb'))\n",
      {rig.bundleFolder().string()});
  // If the script failed, the check would run on unbroken files and the expectations below would
  // mislead.
  ASSERT_EQ(0, broken.status);
  const test::ProcessResult check =
      test::runProcess({FARVIEW_PYTHON, FARVIEW_SETTINGS_CHECK, rig.bundleFolder().string()});
  // The check must exit 1, and its output must contain each expected phrase as a substring,
  // including the version line for the build given to the rig.
  EXPECT_EQ(1, check.status);
  for (const char* expected :
       {"CFBundleVersion '36' leads with 36", "the name 'Email' is used 2 times",
        "Log In: a Button's DisplayName differs from its Name", "action dealloc is not one of",
        "'Logged In' is not hidden by a keyword that no rule matches", "no Button runs settingsManage"}) {
    EXPECT_NE(std::string::npos, check.output.find(expected)) << expected << "\n" << check.output;
  }
}

}  // namespace
}  // namespace farview::app

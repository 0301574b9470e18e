// What the settings file may make the application do: the fixed action table, the account page's
// address, and the computed "UID" from the broker.

#include <gtest/gtest.h>

#include "app/settings/AccountPage.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsActions.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraBroker.h"
#include "engine/broker/Url.h"
#include "tests/app/SettingsRig.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/hooks/HookRecorder.h"

namespace farview::app {
namespace {

// Only exact, case-sensitive names that have a target run.
TEST(SettingsActions, OnlyTheThreeNamedActionsReachTheirTargets) {
  std::vector<std::string> log;
  std::vector<std::string> ran;
  // Each line the actions log is handed to this callback.
  SettingsActions actions([&](const std::string& line) { log.push_back(line); });
  actions.setTarget("settingsLogin", [&] { ran.push_back("login"); });
  actions.setTarget("loginTypeChanged", [&] { ran.push_back("type"); });

  EXPECT_TRUE(actions.perform("settingsLogin"));
  EXPECT_TRUE(actions.perform("loginTypeChanged"));
  // "settingsManage" is in the table but has no target, so it logs a line naming the action.
  EXPECT_FALSE(actions.perform("settingsManage"));  // no target yet
  // "dealloc", the differently cased name and the empty string each log the same generic line,
  // without echoing the name, which makes four lines in all.
  EXPECT_FALSE(actions.perform("dealloc"));
  EXPECT_FALSE(actions.perform("SettingsLogin"));
  EXPECT_FALSE(actions.perform(""));
  // Each target ran once, in the order it was performed.
  EXPECT_EQ((std::vector<std::string>{"login", "type"}), ran);
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ("Settings: no target for the action \"settingsManage\"; nothing done", log[0]);
  EXPECT_EQ("Settings: unknown action in the settings file; nothing done", log[1]);
  // isKnown looks only at the fixed table, whether or not a target is set.
  EXPECT_TRUE(SettingsActions::isKnown("settingsManage"));
  EXPECT_FALSE(SettingsActions::isKnown("settingsSave"));
}

// The email becomes an "email" parameter on "/login", with '@', space, '&', '=' and '+'
// percent-escaped. A trailing slash on the service is not doubled and a port is kept. An empty
// email, or a service without a scheme, gives back the service unchanged.
TEST(SettingsActions, TheAccountPageCarriesTheEmailEscapedAndNoPassword) {
  struct Case {
    const char* service;
    const char* email;
    const char* address;
  };
  const Case cases[] = {
      {"https://farview.example", "me@example.com", "https://farview.example/login?email=me%40example.com"},
      {"https://farview.example:8443/", "a b&c=d+e", "https://farview.example:8443/login?email=a%20b%26c%3Dd%2Be"},
      {"https://farview.example", "", "https://farview.example"},
      {"no-scheme", "me@example.com", "no-scheme"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.address, accountPageAddress(c.service, c.email)) << c.service << " " << c.email;
}

TEST(SettingsActions, TheUidItemIsTheBrokersUidAndNeverWritten) {
  // The platform is made once per process and configure must come before its first instance, so
  // this test can only run in a process where no earlier test made one.
  if (Tessera::PlatformiOS::instanceMade()) GTEST_SKIP() << "the process-wide platform exists already; run on its own";
  // The broker is engine code, whose hooks the recorder defines (the binding does not define them yet).
  test::HookRecorder::instance().clear();
  test::ScratchDir platformData;
  Tessera::PlatformiOS::Settings platformSettings;
  platformSettings.dataRoot = platformData.path();
  Tessera::PlatformiOS::configure(platformSettings);
  Tessera::PlatformiOS& platform = Tessera::PlatformiOS::instance();

  TesseraBrokerDef def;
  def.productKey = "iphone";
  def.productSecret = "s";
  def.serverURL = "https://broker.example:8443/";
  // The broker reads the def at this address.
  std::shared_ptr<TesseraBroker> broker = TesseraBroker::brokerWithDef(&def);
  ASSERT_TRUE(broker);

  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  settings->setBroker(broker);
  // Until a uid is stored for the broker's server URL, the item has no value.
  EXPECT_FALSE(settings->getSetting("UID"));  // not registered yet
  // The uid is stored under the same server URL the def gave the broker, and the item then reads
  // it back.
  platform.setUid(Tessera::Url(platform, def.serverURL), "u-42");
  EXPECT_EQ("u-42", settings->getSetting("UID"));
  settings->setSetting("Email", std::string("me@example.com"));
  ASSERT_TRUE(settings->save());
  // The saved file holds version 7 and only the Email item. UID is never written, yet it reads the
  // same after the save.
  EXPECT_EQ("v7; Login/Email=me@example.com", rig.savedView());
  EXPECT_EQ("u-42", settings->getSetting("UID"));
}

}  // namespace
}  // namespace farview::app

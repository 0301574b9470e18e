// The settings model over the small fixture tree: visibility keywords, lookups, nested Subsections,
// merge and subtract.

#include <gtest/gtest.h>

#include "app/settings/ApplicationSettings.h"
#include "app/settings/Settings.h"
#include "tests/support/TextChecks.h"
#include "device/store/PropertyList.h"
#include "tests/app/SettingsRig.h"
#include "tests/support/RunProcess.h"

namespace farview::app {
namespace {

using Idiom = device::DeviceProfile::Idiom;

// The fixture's sections, freshly read.
SectionList fixtureSections(std::vector<std::string>* log = nullptr) {
  // value_or keeps a failed read from throwing bad_optional_access, so the test fails through the
  // EXPECT above and the later expectations instead of aborting.
  std::optional<std::string> bytes = test::fileBytes(test::SettingsRig::fixtures() / "Settings.plist");
  EXPECT_TRUE(bytes);
  device::PlistPtr plist = device::parsePropertyList(bytes.value_or(""));
  EXPECT_TRUE(plist);
  // The fixture keeps its section list under the root dictionary's "Settings" key. The callback
  // captures the log pointer by value and appends a line only when a log was passed, so callers
  // that pass nothing discard the parser's complaints.
  return sectionsFromPlist(plist_dict_get_item(plist.get(), "Settings"),
                           [log](const std::string& line) { if (log) log->push_back(line); });
}

// Sections made by Python from a literal (a list of sections).
SectionList pythonSections(const std::string& expression, std::vector<std::string>* log = nullptr) {
  // The expression is pasted into the script as Python source, so it must be a valid Python
  // literal. plistlib.dumps writes a property list of it to stdout as raw bytes, and those bytes
  // become the parser's input.
  const test::ProcessResult made =
      test::runPython("import plistlib, sys\nsys.stdout.buffer.write(plistlib.dumps(" + expression + "))\n");
  EXPECT_EQ(0, made.status) << expression;
  device::PlistPtr plist = device::parsePropertyList(made.output);
  EXPECT_TRUE(plist) << expression;
  // Unlike the fixture, the root of this plist is the section list itself, with no "Settings" key
  // above it.
  return sectionsFromPlist(plist.get(), [log](const std::string& line) { if (log) log->push_back(line); });
}

// What the screens would show: "Section[item,item]|Section[...]" of the visible nodes.
std::string visibleLayout(const Settings& settings) {
  std::string out;
  // Only visible sections are counted, and getSectionByIndex indexes among them, so hidden
  // sections never appear. A visible section "Login" holding one visible item "Login Via" renders
  // as "Login[Login Via]", and sections are joined by "|".
  for (int s = 0; s < settings.numVisibleSections(); ++s) {
    SectionRef section = settings.getSectionByIndex(s);
    out += (s ? "|" : "") + section->name + "[";
    for (int i = 0; i < settings.numVisibleItems(*section); ++i) {
      out += (i ? "," : "") + settings.getItemBySection(*section, i)->name;
    }
    out += "]";
  }
  return out;
}

// Each case starts from a fresh rig, so user defaults and settings values from an earlier case
// cannot leak into the next one.
TEST(Settings, VisibilityKeywordsFollowTheSettingsAndTheDevice) {
  struct Case {
    const char* what;
    std::optional<Idiom> idiom;
    std::vector<std::pair<const char*, const char*>> values;
    bool validAccount;
    const char* layout;
  };
  // Only the overrides are listed here; every other value comes from the fixture. In the last case
  // "account" and "false" do not equal "Account" and "False", so Email and Password stay hidden as
  // they are with the defaults.
  const Case cases[] = {
      {"defaults on a phone", Idiom::Phone, {}, false,
       "Login[Login Via]|Phone[Phone Item]|Rules[No Account,No Group]|Advanced[More,Licence,Help]|About[Version,UID]"},
      {"a pad", Idiom::Pad, {}, false,
       "Login[Login Via]|Pad[Pad Item]|Rules[No Account,No Group]|Advanced[More,Licence,Help]|About[Version,UID]"},
      {"no idiom reported counts as a phone", std::nullopt, {}, false,
       "Login[Login Via]|Phone[Phone Item]|Rules[No Account,No Group]|Advanced[More,Licence,Help]|About[Version,UID]"},
      {"account login with an e-mail, logged out", Idiom::Phone, {{"Login Via", "Account"}, {"Email", "a@b.c"}}, false,
       "Login[Login Via,Email,Password]|Phone[Phone Item]|Rules[Log In,Manage,No Group]|Advanced[More,Licence,Help]|"
       "About[Version,UID]"},
      {"logged in hides the login button", Idiom::Phone, {{"Email", "a@b.c"}, {"Logged In", "True"}}, true,
       "Login[Login Via]|Phone[Phone Item]|Rules[Manage,Valid,No Group]|Advanced[More,Licence,Help]|About[Version,UID]"},
      {"group login with a group", Idiom::Phone, {{"Login Via", "Group"}, {"Group ID", "team"}}, false,
       "Login[Login Via,Group ID,Group Password]|Phone[Phone Item]|Rules[No Account,Has Group]|"
       "Advanced[More,Licence,Help]|About[Version,UID]"},
      {"values compare case-sensitively", Idiom::Phone, {{"Login Via", "account"}, {"Logged In", "false"}, {"Email", "x"}},
       false, "Login[Login Via]|Phone[Phone Item]|Rules[Manage,No Group]|Advanced[More,Licence,Help]|About[Version,UID]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsRig rig;
    // ValidAccount is read from user defaults rather than from the settings tree; only the
    // logged-in case sets it, and only that case shows "Valid".
    rig.userDefaults().setBool("ValidAccount", c.validAccount);
    Settings settings(rig.context(c.idiom), fixtureSections());
    // The values are set after construction and the layout is read afterwards, so visibility
    // depends on the values at the time of the query.
    for (const auto& [name, value] : c.values) settings.setSetting(name, std::string(value));
    EXPECT_EQ(c.layout, visibleLayout(settings));
  }
}

TEST(Settings, LookupsWalkHiddenSectionsAndSubsections) {
  test::SettingsRig rig;
  Settings settings(rig.context(), fixtureSections());
  // Name lookup also searches sections that are not visible, unlike the index-based accessors.
  ASSERT_TRUE(settings.getItemByName("LoggedInBefore"));  // in a hidden section
  EXPECT_EQ("False", settings.getSetting("LoggedInBefore"));
  EXPECT_EQ("a", settings.getSetting("Level"));             // two Subsections down
  // Names match case-sensitively: "level" does not find "Level".
  EXPECT_FALSE(settings.getItemByName("level"));
  EXPECT_FALSE(settings.getSetting("Nothing"));
  EXPECT_EQ("2.1 (57)", settings.getSetting("Version"));
  // A plain Settings returns UID's stored value, which is empty in the fixture.
  EXPECT_EQ("", settings.getSetting("UID"));  // a plain Settings shows the stored value
  EXPECT_EQ((std::map<std::string, std::string>{{"back", "Back"}, {"title", "More Things"}}),
            settings.getSettingInfo("More"));

  // setSetting reaches into Subsections; a Subsection takes no string; unknown names change nothing.
  settings.setSetting("Level", std::string("c"));
  // More is a Subsection, so a string is refused and its section list stays in place, as the
  // itemSections check below confirms.
  settings.setSetting("More", std::string("flat"));
  settings.setSetting("Unknown", std::string("x"));
  EXPECT_EQ("c", settings.getSetting("Level"));
  ASSERT_TRUE(settings.itemSections(*settings.getItemByName("More")));
  // The unknown name added no section: the tree still has as many sections as a fresh read of the
  // fixture.
  EXPECT_EQ(fixtureSections().size(), settings.plistSettings().size());

  // A nested Settings over a Subsection shares the nodes: a value set through it is the tree's.
  ItemRef more = settings.getItemByName("More");
  // The nested Settings is built over the Subsection's own section list, so it returns the same
  // item pointers as the outer tree, as the check below shows.
  Settings nested(rig.context(), *settings.itemSections(*more));
  EXPECT_EQ(settings.getItemByName("Proxy"), nested.getItemByName("Proxy"));
  nested.setSetting("Proxy", std::string("proxy.example"));
  EXPECT_EQ("proxy.example", settings.getSetting("Proxy"));
  // Only the Subsection's sections are laid out, not the outer tree's.
  EXPECT_EQ("Inner[Proxy,Deep]", visibleLayout(nested));
}

// With defaults on a phone the visible sections are Login 0, Phone 1, Rules 2, Advanced 3 and
// About 4, and Advanced shows More 0, Licence 1 and Help 2, which gives Licence the path {3, 1}.
TEST(Settings, IndexPathsGoByNodeIdentityAmongVisibleNodes) {
  test::SettingsRig rig;
  Settings settings(rig.context(Idiom::Phone), fixtureSections());
  ItemRef licence = settings.getItemByName("Licence");
  ASSERT_TRUE(settings.getIndexPathForItem(licence.get()));
  EXPECT_EQ((device::IndexPath{3, 1}), *settings.getIndexPathForItem(licence.get()));
  EXPECT_EQ(licence, settings.getItemByIndexPath({3, 1}));
  EXPECT_EQ("Rules", settings.getSectionByIndex(2)->name);
  // The section's display name ("Account") is separate from its name ("Rules"); Login has no
  // separate display name, so its name is shown.
  EXPECT_EQ("Account", settings.getSectionDisplayNameByIndex(2));
  EXPECT_EQ("Rules below", settings.getSectionFooterByIndex(2));
  EXPECT_EQ("Login", settings.getSectionDisplayNameByIndex(0));
  // Index 5 lies past the five visible sections.
  EXPECT_FALSE(settings.getSectionByIndex(5));
  // At the defaults Login shows only Login Via, so there is no row 1.
  EXPECT_FALSE(settings.getItemByIndexPath({0, 1}));

  SettingsItem sameContents = *licence;
  // A copy with equal contents is not found: the search compares node addresses, not values.
  EXPECT_FALSE(settings.getIndexPathForItem(&sameContents));
  EXPECT_FALSE(settings.getIndexPathForItem(settings.getItemByName("Proxy").get()));      // nested
  EXPECT_FALSE(settings.getIndexPathForItem(settings.getItemByName("Email").get()));      // hidden item
  EXPECT_FALSE(settings.getIndexPathForItem(settings.getItemByName("Logged In").get()));  // hidden section

  settings.setSetting("Login Via", std::string("Account"));  // visibility is evaluated afresh
  // With Login Via set to Account, Login shows Login Via, Email and Password, so Password's path
  // becomes {0, 2}.
  EXPECT_EQ((device::IndexPath{0, 2}), settings.getIndexPathForItem(settings.getItemByName("Password").get()));
}

TEST(Settings, ItemAccessorsDefaultAsTheFileFormSays) {
  test::SettingsRig rig;
  std::vector<std::string> log;
  // The items give only the keys under test, so every other accessor falls back to its default.
  Settings settings(rig.context(),
                    pythonSections("[{'Name': 'S', 'Items': [{'Name': 'Plain'},"
                                   " {'Name': 'Ro', 'ReadOnly': 'True', 'DisplayName': 'Read only', 'Type': 'Password'},"
                                   " {'Name': 'Yes', 'ReadOnly': 'true'}]}]",
                                   &log));
  // Every node here is well-formed, so the parser logs nothing.
  EXPECT_TRUE(log.empty());
  ItemRef plain = settings.getItemByName("Plain");
  ItemRef readOnly = settings.getItemByName("Ro");
  EXPECT_EQ("Plain", settings.itemDisplayName(*plain));
  // An item without a Type reads as "Text".
  EXPECT_EQ("Text", settings.itemType(*plain));
  EXPECT_FALSE(settings.itemReadOnly(*plain));
  EXPECT_FALSE(settings.itemValue(*plain));
  EXPECT_TRUE(settings.itemInfo(*plain).empty());
  EXPECT_EQ("Read only", settings.itemDisplayName(*readOnly));
  EXPECT_EQ("Password", settings.itemType(*readOnly));
  EXPECT_TRUE(settings.itemReadOnly(*readOnly));
  // Only "True" makes an item read-only; "true" in lowercase does not.
  EXPECT_FALSE(settings.itemReadOnly(*settings.getItemByName("Yes")));
  settings.itemSet(*plain, std::string("v"));
  EXPECT_EQ("v", settings.getSetting("Plain"));
  // Setting nullopt clears the value, so the lookup then finds no value.
  settings.itemSet(*plain, std::nullopt);
  EXPECT_FALSE(settings.getSetting("Plain"));
}

TEST(Settings, NodesOfTheWrongKindAreSkippedWithALogLine) {
  std::vector<std::string> log;
  // Only section S has both a string Name and an Items list. Inside it, the string entry and the
  // item without a Name are dropped, leaving Num, Sub, Choices and BadInfo. The non-string footer,
  // the values of the wrong type, and the non-string list and Info entries are each removed.
  SectionList sections = pythonSections(
      "['not a section', {'Items': []}, {'Name': 'NoItems'}, {'Name': 'S', 'Footer': 3, 'Items': ["
      " 'not an item', {'DisplayName': 'no name'}, {'Name': 'Num', 'Value': 5},"
      " {'Name': 'Sub', 'Type': 'Subsection', 'Value': 'flat'},"
      " {'Name': 'Choices', 'Values': ['a', 1, 'b'], 'Info': {'Action': 7, 'URL': 'https://x'}},"
      " {'Name': 'BadInfo', 'Info': 'x', 'Values': 'y'}]}]",
      &log);
  ASSERT_EQ(1u, sections.size());
  const SettingsSection& section = *sections[0];
  EXPECT_FALSE(section.footer);
  ASSERT_EQ(4u, section.items.size());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(section.items[0]->value));  // the number
  EXPECT_TRUE(std::holds_alternative<std::monostate>(section.items[1]->value));  // the string Subsection
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), section.items[2]->values);
  EXPECT_EQ((std::map<std::string, std::string>{{"URL", "https://x"}}), section.items[2]->info);
  EXPECT_FALSE(section.items[3]->info);
  EXPECT_FALSE(section.items[3]->values);
  // The exact number of log lines pins how many rejections the parser reports for this input.
  EXPECT_EQ(12u, log.size());

  // Subsections nested beyond the limit are cut off, not followed.
  std::string deep = "[{'Name': 'L', 'Items': [{'Name': 'Leaf', 'Value': 'x'}]}]";
  // Each pass wraps the previous tree in a new section S<level> that holds a Subsection N<level>.
  // N39 is therefore the outermost Subsection, and Leaf ends up more than forty Subsections down.
  for (int level = 0; level < 40; ++level) {
    deep = "[{'Name': 'S" + std::to_string(level) + "', 'Items': [{'Name': 'N" + std::to_string(level) +
           "', 'Type': 'Subsection', 'Value': " + deep + "}]}]";
  }
  log.clear();
  test::SettingsRig rig;
  Settings settings(rig.context(), pythonSections(deep, &log));
  // The outer levels are still read, and the one cut-off below them produces exactly one log line.
  EXPECT_TRUE(settings.getItemByName("N39"));
  EXPECT_FALSE(settings.getItemByName("Leaf"));
  EXPECT_EQ(1u, log.size());
}

// Merging saved sections into the defaults, then subtracting the defaults again: what a save writes.
TEST(Settings, MergeThenSubtractKeepsExactlyWhatDiffers) {
  struct Case {
    const char* what;
    const char* saved;    // a Python list of sections
    const char* after;    // "name=value" of the merged tree, for the names listed in `check`
    const char* written;  // names of the items left after subtracting, "Section/Item" or "Sub{...}"
  };
  const Case cases[] = {
      {"nothing saved", "[]", "Email=,Proxy=,Level=a,Login Via=Device", ""},
      {"a value in another section still matches by name",
       "[{'Name': 'Elsewhere', 'Items': [{'Name': 'Email', 'Value': 'a@b.c'}]}]",
       "Email=a@b.c,Proxy=,Level=a,Login Via=Device", "Login/Email"},
      {"values equal to the defaults are not written",
       "[{'Name': 'Login', 'Items': [{'Name': 'Email', 'Value': ''}, {'Name': 'Login Via', 'Value': 'Device'}]}]",
       "Email=,Proxy=,Level=a,Login Via=Device", ""},
      {"a nested change keeps only its Subsection path",
       "[{'Name': 'Advanced', 'Items': [{'Name': 'More', 'Type': 'Subsection', 'Value': [{'Name': 'Inner', 'Items': ["
       "{'Name': 'Deep', 'Type': 'Subsection', 'Value': [{'Name': 'Deepest', 'Items': [{'Name': 'Level', 'Value': 'b'}]}]}"
       "]}]}]}]",
       "Email=,Proxy=,Level=b,Login Via=Device", "More{Deep{Deepest/Level}}"},
      {"names the defaults lack are dropped", "[{'Name': 'Old', 'Items': [{'Name': 'Gone', 'Value': 'x'}]}]",
       "Email=,Proxy=,Level=a,Login Via=Device", ""},
      {"computed items are never written",
       "[{'Name': 'About', 'Items': [{'Name': 'Version', 'Value': '0.1 (1)'}, {'Name': 'UID', 'Value': 'u'}]}]",
       "Email=,Proxy=,Level=a,Login Via=Device", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsRig rig;
    // subtractSettings belongs to ApplicationSettings, so the rig builds one even though the tree
    // under test is a plain Settings.
    std::unique_ptr<ApplicationSettings> application = rig.make();
    Settings settings(rig.context(), fixtureSections());
    // Saved items are matched to the defaults by item name wherever they sit, as the "another
    // section" case shows. Names the defaults lack are dropped.
    settings.mergeSettings(pythonSections(c.saved));
    std::string after;
    for (const char* name : {"Email", "Proxy", "Level", "Login Via"}) {
      after += std::string(after.empty() ? "" : ",") + name + "=" + settings.getSetting(name).value_or("<none>");
    }
    EXPECT_EQ(c.after, after);

    // subtractSettings edits the list it is given, so it works on a deepCopy of the merged tree.
    SectionList written = deepCopy(settings.plistSettings());
    application->subtractSettings(written, fixtureSections());
    // std::function lets the lambda call itself for nested Subsections. Plain items print as
    // "Section/Item", and a Subsection prints as its name with its nested names in braces, such as
    // "More{Deep{Deepest/Level}}".
    std::function<std::string(const SectionList&)> names = [&](const SectionList& sections) {
      std::string out;
      for (const SectionRef& section : sections) {
        for (const ItemRef& item : section->items) {
          if (!out.empty()) out += ",";
          const SectionList* nested = std::get_if<SectionList>(&item->value);
          out += nested ? item->name + "{" + names(*nested) + "}" : section->name + "/" + item->name;
        }
      }
      return out;
    };
    EXPECT_EQ(c.written, names(written));
  }
}

}  // namespace
}  // namespace farview::app

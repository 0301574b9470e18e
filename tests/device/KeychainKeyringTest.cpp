// The keychain in the desktop's keyring: a real Secret Service on a private session bus, read back with
// secret-tool; the file store as what holds the items the keyring refused; no keyring without a bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/store/DataFolder.h"
#include "device/store/Keychain.h"
#include "device/store/Keyring.h"
#include "tests/support/InjectedFileError.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TextChecks.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/Wait.h"

namespace farview::device {
namespace {

using test::count;

constexpr const char* kService = "com.farview.browser";
const Keychain::Query kUid{kService, "UID[broker.example]", "UID[broker.example]"};
const Keychain::Query kPassword{kService, "Setting[Password]", "Setting[Password]"};

std::string fileText(const std::filesystem::path& file) { return test::fileBytes(file).value_or(""); }

std::string read(Keychain& keychain, const Keychain::Query& query) {
  std::string data;
  return keychain.copyMatching(query, &data) == Keychain::STATUS_SUCCESS ? data : "(none)";
}

class KeychainInTheKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    FARVIEW_SKIP_WITHOUT(test::missingKeyringProgram());
    m_keyring = std::make_unique<test::PrivateKeyring>();
    ASSERT_TRUE(m_keyring->started()) << m_keyring->errors();
  }

  std::shared_ptr<Keyring> connect() {
    Keyring::Connection connection = Keyring::connect();
    EXPECT_TRUE(connection.keyring) << connection.problem;
    return connection.keyring;
  }

  // The file store as an earlier start without a keyring left it.
  void fillFile(const std::string& uid, const std::string& password) {
    Keychain file(m_file);
    ASSERT_EQ(Keychain::STATUS_SUCCESS, file.add(kUid, uid, true));
    ASSERT_EQ(Keychain::STATUS_SUCCESS, file.add(kPassword, password, true));
  }

  test::ScratchDir m_temp;
  const std::filesystem::path m_file = DataFolder(m_temp.path() / "farview").keychainFile();
  std::unique_ptr<test::PrivateKeyring> m_keyring;
};

// Items of the file move into the keyring at the first call and leave the file; from then on the keyring
// keeps them under their label, with the file store's status codes.
TEST_F(KeychainInTheKeyring, ItemsMoveIntoTheKeyringAndLiveThereUnderTheirLabel) {
  fillFile("uid-1", "secret-password-1");
  Keychain keychain(m_file, connect(), Keychain::RefusedWrites::GoToFile);

  EXPECT_EQ("secret-password-1", read(keychain, kPassword));
  EXPECT_EQ("secret-password-1", m_keyring->lookup(kService, "Setting[Password]"));
  EXPECT_EQ("uid-1", m_keyring->lookup(kService, "UID[broker.example]"));
  EXPECT_NE(m_keyring->search(kService, "Setting[Password]").find("label = Farview: Setting[Password]"),
            std::string::npos);
  EXPECT_EQ(fileText(m_file).find("secret-password-1"), std::string::npos) << "the file still holds it";
  EXPECT_EQ(fileText(m_file).find("uid-1"), std::string::npos);

  const Keychain::Query other{kService, "UID[other.example]", "UID[other.example]"};
  std::string data;
  EXPECT_EQ(Keychain::STATUS_DUPLICATE_ITEM, keychain.add(kPassword, "x", true));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.update(other, "x"));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.copyMatching(other, &data));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.add(other, "uid-2", true));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.update(kUid, std::string("a\0b", 3)));
  EXPECT_EQ(std::string("a\0b", 3), read(keychain, kUid));
  EXPECT_EQ("uid-2", m_keyring->lookup(kService, "UID[other.example]"));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.remove(other));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.remove(other));
  EXPECT_FALSE(m_keyring->lookup(kService, "UID[other.example]"));
  EXPECT_EQ(fileText(m_file).find("uid-2"), std::string::npos);
}

// While the file cannot be read for a passing reason, the keyring answers reads but takes no add, update
// or removal, nor does the file: the file may hold a copy of the item that would move over the change
// once it reads, at this start or a later one. Each case plays three starts: the first, the file unread,
// is refused and changes neither store; the second, the file read, moves the file's items and makes the
// change; the third sees it. With the keyring refusing too, the write meant for the file is refused.
TEST_F(KeychainInTheKeyring, WhileTheFileIsUnreadNoChangeIsTakenThatALaterStartWouldUndo) {
  std::shared_ptr<Keyring> keyring = connect();
  ASSERT_TRUE(keyring);
  struct Case {
    const char* name;
    std::optional<std::string> inFile;     // the file's copy, from a start whose keyring refused
    std::optional<std::string> inKeyring;  // the keyring's, from an earlier start
    int (*change)(Keychain&);
    std::optional<std::string> after;  // what every later start reads; none: the item is gone
  };
  const std::vector<Case> cases{
      {"added", std::nullopt, std::nullopt, [](Keychain& k) { return k.add(kPassword, "password-new", true); },
       "password-new"},
      {"updated", "password-old", "password-keyring", [](Keychain& k) { return k.update(kPassword, "password-new"); },
       "password-new"},
      {"updated, only in the keyring", std::nullopt, "password-keyring",
       [](Keychain& k) { return k.update(kPassword, "password-new"); }, "password-new"},
      {"removed", "password-old", "password-keyring", [](Keychain& k) { return k.remove(kPassword); }, std::nullopt},
  };
  for (const bool keyringRefuses : {false, true}) {
    for (const Case& c : cases) {
      for (const test::PassingError& error : test::passingErrors()) {
        SCOPED_TRACE(std::string(c.name) + ", " + error.what + (keyringRefuses ? ", the keyring refusing" : ""));
        std::filesystem::remove(m_file);
        keyring->clear({kService, "Setting[Password]"});
        {
          Keychain file(m_file);
          ASSERT_EQ(Keychain::STATUS_SUCCESS, file.add(kUid, "uid-1", true));
          if (c.inFile) {
            ASSERT_EQ(Keychain::STATUS_SUCCESS, file.add(kPassword, *c.inFile, true));
          }
        }
        if (c.inKeyring) {
          ASSERT_EQ(Keyring::Answer::Done, keyring->store({kService, "Setting[Password]"}, *c.inKeyring));
        }
        const std::string fileBefore = fileText(m_file);
        ::testing::internal::CaptureStderr();
        {
          const std::shared_ptr<Keyring> refusing = keyringRefuses ? Keyring::connect().keyring : keyring;
          if (keyringRefuses) {
            ASSERT_TRUE(refusing);
            ASSERT_TRUE(m_keyring->pause());
            refusing->setBound(std::chrono::milliseconds(0));
          }
          Keychain first(m_file, refusing, Keychain::RefusedWrites::GoToFile);
          const test::InjectedFileError injected(m_file, error.step, error.error);
          std::string data;
          if (keyringRefuses) {
            EXPECT_NE(Keychain::STATUS_SUCCESS, first.copyMatching(kUid, &data));
          }
          EXPECT_EQ(Keychain::STATUS_IO, c.change(first));
          if (keyringRefuses) m_keyring->resume();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("nothing is saved in the keychain until it can be read"), std::string::npos) << log;
        EXPECT_EQ(fileBefore, fileText(m_file)) << "the unread file was written";
        EXPECT_EQ(c.inKeyring, m_keyring->lookup(kService, "Setting[Password]")) << "the keyring was changed";
        {
          Keychain second(m_file, keyring, Keychain::RefusedWrites::GoToFile);
          EXPECT_EQ(c.inFile.value_or(c.inKeyring.value_or("(none)")), read(second, kPassword));
          EXPECT_EQ(Keychain::STATUS_SUCCESS, c.change(second));
        }
        Keychain third(m_file, keyring, Keychain::RefusedWrites::GoToFile);
        EXPECT_EQ(c.after.value_or("(none)"), read(third, kPassword));
        EXPECT_EQ(c.after, m_keyring->lookup(kService, "Setting[Password]"));
        EXPECT_EQ("uid-1", read(third, kUid));
        EXPECT_EQ(fileText(m_file).find("password-"), std::string::npos) << "the file still holds a password";
      }
    }
  }
}

// A keyring that refuses (no answer within the bound, or its collection locked and the prompt failing)
// leaves every item where it was; the file keeps what is saved meanwhile, unless the keyring alone may
// keep items. One log line says so. (The cases share one service: the silent one comes back.)
TEST_F(KeychainInTheKeyring, ARefusalLeavesEveryItemWhereItWasAndIsLoggedOnce) {
  std::shared_ptr<Keyring> keyring = connect();
  ASSERT_TRUE(keyring);
  {
    Keychain earlier(m_file, keyring, Keychain::RefusedWrites::GoToFile);
    ASSERT_EQ(Keychain::STATUS_SUCCESS, earlier.add(kUid, "uid-in-keyring", true));
  }
  struct Case {
    const char* name;
    bool locked;  // else the service does not answer
    Keychain::RefusedWrites refusedWrites;
  };
  for (const Case& c : {Case{"silent", false, Keychain::RefusedWrites::GoToFile},
                        Case{"locked", true, Keychain::RefusedWrites::GoToFile},
                        Case{"locked, keyring only", true, Keychain::RefusedWrites::Fail}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(m_file);
    {
      Keychain file(m_file);
      ASSERT_EQ(Keychain::STATUS_SUCCESS, file.add(kPassword, "password-in-file", true));
    }
    if (c.locked) {
      keyring->setBound(Keyring::kDefaultBound);
      ASSERT_TRUE(m_keyring->lock());
    } else {
      ASSERT_TRUE(m_keyring->pause());
      keyring->setBound(std::chrono::milliseconds(0));
    }

    ::testing::internal::CaptureStderr();
    Keychain keychain(m_file, keyring, c.refusedWrites);
    EXPECT_EQ("password-in-file", read(keychain, kPassword));
    std::string data;
    EXPECT_NE(Keychain::STATUS_SUCCESS, keychain.copyMatching(kUid, &data)) << "the keyring answered";
    const Keychain::Query added{kService, "Setting[Group Password]", "Setting[Group Password]"};
    const int addStatus = keychain.add(added, "saved-meanwhile", true);
    const std::string log = ::testing::internal::GetCapturedStderr();
    m_keyring->resume();

    EXPECT_NE(fileText(m_file).find("password-in-file"), std::string::npos);
    if (c.refusedWrites == Keychain::RefusedWrites::GoToFile) {
      EXPECT_EQ(Keychain::STATUS_SUCCESS, addStatus);
      EXPECT_NE(fileText(m_file).find("saved-meanwhile"), std::string::npos);
    } else {
      EXPECT_EQ(Keychain::STATUS_INTERACTION_NOT_ALLOWED, addStatus);
      EXPECT_EQ(fileText(m_file).find("saved-meanwhile"), std::string::npos);
    }
    EXPECT_EQ(1u, count(log, "keychain: the keyring refused")) << log;
    EXPECT_EQ(1u, count(log, "\n")) << log;
    EXPECT_EQ(log.find("password-in-file"), std::string::npos);
  }
  // The keyring still holds what it held. (What the silent service did after the bound, it may hold
  // too; the file's copy is read first and moves at the next chance.)
  EXPECT_NE(m_keyring->search(kService, "UID[broker.example]").find("label = Farview: UID[broker.example]"),
            std::string::npos);
}

// Without a session bus nothing is asked; a named bus that does not answer is no keyring either.
TEST(Keyring, NoSessionBusIsNoKeyring) {
  test::ScratchDir temp;
  struct Case {
    std::optional<std::string> address;
    const char* problem;
  };
  for (const Case& c : {Case{std::nullopt, "no session bus"},
                        Case{"unix:path=" + temp.file("no-bus"), "the session bus does not answer"}}) {
    test::NoSessionBus none;
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    EXPECT_EQ(c.address.has_value(), Keyring::sessionBusNamed());
    const Keyring::Connection connection = Keyring::connect();
    EXPECT_FALSE(connection.keyring);
    EXPECT_EQ(connection.problem.rfind(c.problem, 0), 0u) << connection.problem;
  }
}

// The default collection is made usable once, with a prompt only when it is locked or missing; the
// calls after it never prompt: what a locked or missing collection cannot do is refused at once.
// (Without a display the service's prompt fails at once, as a dismissed one does.)
TEST(Keyring, TheDefaultCollectionPromptsOnlyWhenLockedOrMissingAndTheCallsAfterNever) {
  FARVIEW_SKIP_WITHOUT(test::missingKeyringProgram());
  struct Case {
    const char* name;
    bool defaultCollection;
    bool locked;
    Keyring::Answer opened;
    int prompts;
    const char* storeRefusal;  // empty: the store is done
  };
  for (const Case& c : {Case{"unlocked", true, false, Keyring::Answer::Done, 0, ""},
                        Case{"locked", true, true, Keyring::Answer::Refused, 1, "the default collection is locked"},
                        Case{"missing", false, false, Keyring::Answer::Refused, 1, "there is no default collection"}}) {
    SCOPED_TRACE(c.name);
    test::PrivateKeyring service(test::PrivateKeyring::Options{c.defaultCollection, ""});
    ASSERT_TRUE(service.started()) << service.errors();
    Keyring::Connection connection = Keyring::connect();
    ASSERT_TRUE(connection.keyring) << connection.problem;
    Keyring& keyring = *connection.keyring;
    const Keyring::Item item{kService, "Setting[Password]"};
    if (c.defaultCollection) {
      ASSERT_EQ(Keyring::Answer::Done, keyring.store(item, "stored-before"));
    }
    if (c.locked) {
      ASSERT_TRUE(service.lock());
    }

    int prompts = 0;
    EXPECT_EQ(c.opened, keyring.openDefaultCollection(Keyring::kPromptWait, [&prompts] { ++prompts; }));
    EXPECT_EQ(c.prompts, prompts);
    if (c.opened != Keyring::Answer::Done) {
      EXPECT_NE("", keyring.refusal());
    }

    std::string data;
    const Keyring::Answer stored = keyring.store(item, "stored-after");
    if (*c.storeRefusal == '\0') {
      EXPECT_EQ(Keyring::Answer::Done, stored) << keyring.refusal();
      EXPECT_EQ(Keyring::Answer::Done, keyring.lookup(item, &data));
      EXPECT_EQ("stored-after", data);
    } else {
      EXPECT_EQ(Keyring::Answer::Refused, stored);
      EXPECT_EQ(c.storeRefusal, keyring.refusal());
    }
    if (c.locked) {
      EXPECT_EQ(Keyring::Answer::Refused, keyring.lookup(item, &data));
      EXPECT_EQ("the item's collection stays locked", keyring.refusal());
    }
  }
}

// With a display the prompt to create the missing default collection is a real one: a person who
// chooses a password gets the collection, one who cancels or does not answer in time gets a refusal,
// and the prompt goes away. (The person's time is shortened here.)
TEST(Keyring, APersonAnswersCancelsOrLeavesThePromptForTheDefaultCollection) {
  FARVIEW_SKIP_WITHOUT(test::missingKeyringProgram());
  FARVIEW_SKIP_WITHOUT(test::missingXProgram());
  test::VirtualDisplay display(1024, 768);
  ASSERT_TRUE(display.started()) << display.errors();
  const auto promptShown = [] {
    return test::runProcess({"xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"}).output;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> person;  // xdotool commands on the prompt; none: no answer
    Keyring::Answer opened;
    const char* refusal;  // after a refusal
  };
  constexpr const char* kDismissed = "the prompt to create the default collection was dismissed";
  const std::vector<Case> cases{
      {"answered",
       {{"type", "--delay", "10", "a-new-password"}, {"key", "Tab"}, {"type", "--delay", "10", "a-new-password"},
        {"key", "Return"}},
       Keyring::Answer::Done, ""},
      {"cancelled", {{"key", "Escape"}}, Keyring::Answer::Refused, kDismissed},
      {"not answered", {}, Keyring::Answer::Refused,
       "the prompt to create the default collection had no answer within 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prompter is a third party's window driven by synthetic keys: on a loaded machine its first keys
    // can reach it before its fields take them, and the prompt then ends dismissed. A person answering
    // is tried afresh, at most three times, only for that outcome: one prompt shown and ended dismissed.
    // Any other outcome (our own bound, another refusal, a second prompt) is the one checked below.
    std::unique_ptr<test::PrivateKeyring> service;
    Keyring::Connection connection;
    std::atomic<bool> shown = false;
    int prompts = 0;
    Keyring::Answer opened = Keyring::Answer::Refused;
    for (int attempt = 0; attempt < (c.opened == Keyring::Answer::Done ? 3 : 1); ++attempt) {
      connection = Keyring::Connection();  // the last attempt's connection and service go first
      service.reset();
      service = std::make_unique<test::PrivateKeyring>(test::PrivateKeyring::Options{false, display.name()});
      ASSERT_TRUE(service->started()) << service->errors();
      connection = Keyring::connect();
      ASSERT_TRUE(connection.keyring) << connection.problem;
      // The person: once the prompt shows, focuses it and answers.
      shown = false;
      std::thread person;
      if (!c.person.empty()) {
        person = std::thread([&] {
          std::string window;
          if (!test::waitUntil([&] { return !(window = promptShown()).empty(); }, std::chrono::seconds(30))) return;
          shown = true;
          window = window.substr(0, window.find('\n'));
          // Focused within a bound: xdotool's own --sync waits for ever when the window goes first.
          test::xdotool({"windowfocus", window});
          const auto focused = [&] {
            const std::string now = test::runProcess({"xdotool", "getwindowfocus"}).output;
            return now.substr(0, now.find('\n')) == window;
          };
          if (!test::waitUntil(focused, std::chrono::seconds(10))) return;
          for (const std::vector<std::string>& command : c.person) test::xdotool(command);
        });
      }
      prompts = 0;
      // The person's answer comes within seconds; a minute at most here (not the two a person is given),
      // so that a prompt that never shows fails its case with a reason within CTest's time for the test.
      const std::chrono::milliseconds wait =
          c.person.empty() ? std::chrono::milliseconds(300) : std::chrono::milliseconds(60000);
      opened = connection.keyring->openDefaultCollection(wait, [&prompts] { ++prompts; });
      if (person.joinable()) person.join();
      const bool dismissedBeforeTheKeys = c.opened == Keyring::Answer::Done && opened == Keyring::Answer::Refused &&
                                          prompts == 1 && connection.keyring->refusal() == kDismissed;
      if (!dismissedBeforeTheKeys) break;
      EXPECT_TRUE(test::waitUntil([&] { return promptShown().empty(); })) << "the prompt stays";
    }
    EXPECT_EQ(c.opened, opened) << connection.keyring->refusal();
    EXPECT_EQ(1, prompts);
    EXPECT_EQ(!c.person.empty(), shown.load());
    if (c.opened != Keyring::Answer::Done) {
      EXPECT_EQ(c.refusal, connection.keyring->refusal());
    }
    EXPECT_TRUE(test::waitUntil([&] { return promptShown().empty(); })) << "the prompt stays";
    const Keyring::Answer stored = connection.keyring->store({kService, "Setting[Password]"}, "stored-after");
    EXPECT_EQ(c.opened, stored) << connection.keyring->refusal();
    if (c.opened == Keyring::Answer::Done) {
      EXPECT_EQ("stored-after", service->lookup(kService, "Setting[Password]"));
    }
  }
}

}  // namespace
}  // namespace farview::device

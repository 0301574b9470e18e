// The keyring's calls from several threads at once, against a real Secret Service on a private session
// bus: each call runs libsecret on the keyring's own GLib context, iterated by the calling thread, so
// the threads take turns on it; calls past their bound (the service stopped) are abandoned and freed
// by whichever thread iterates the context when their answers come after all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/store/Keyring.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/RequiredPrograms.h"

namespace farview::device {
namespace {

using namespace std::chrono_literals;

constexpr const char* kService = "com.farview.browser";
constexpr int kThreads = 4;
constexpr int kRounds = 5;

class KeyringThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    FARVIEW_SKIP_WITHOUT(test::missingKeyringProgram());
    m_service = std::make_unique<test::PrivateKeyring>();
    ASSERT_TRUE(m_service->started()) << m_service->errors();
    m_connection = Keyring::connect();
    ASSERT_TRUE(m_connection.keyring) << m_connection.problem;
  }

  std::unique_ptr<test::PrivateKeyring> m_service;
  Keyring::Connection m_connection;
};

// Each thread stores, reads back and clears items of its own while another opens the default
// collection, changes the bound and reads the last refusal: every thread reads what it stored.
TEST_F(KeyringThreads, CallsFromManyThreadsEachGetTheirOwnAnswers) {
  Keyring& keyring = *m_connection.keyring;
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const Keyring::Item item{kService, "Setting[Thread" + std::to_string(t) + "]"};
      for (int round = 0; round < kRounds; ++round) {
        const std::string secret = "secret-" + std::to_string(t) + "-" + std::to_string(round);
        std::string read;
        if (keyring.store(item, secret) != Keyring::Answer::Done || keyring.lookup(item, &read) != Keyring::Answer::Done ||
            read != secret) {
          ++wrong;
        }
        if (round + 1 < kRounds && keyring.clear(item) != Keyring::Answer::Done) ++wrong;
      }
    });
  }
  std::thread other([&] {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      if (keyring.openDefaultCollection(Keyring::kPromptWait, [&wrong] { ++wrong; }) != Keyring::Answer::Done) ++wrong;
      keyring.setBound(Keyring::kDefaultBound);
      (void)keyring.refusal();
    }
  });
  go = true;
  for (std::thread& thread : threads) thread.join();
  other.join();
  EXPECT_EQ(wrong.load(), 0) << keyring.refusal();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(m_service->lookup(kService, "Setting[Thread" + std::to_string(t) + "]"),
              "secret-" + std::to_string(t) + "-" + std::to_string(kRounds - 1));
  }
}

// With the service stopped, the calls of several threads each end at the bound, refused; once it goes
// on, the next calls of those threads are answered (the abandoned ones are freed meanwhile).
TEST_F(KeyringThreads, CallsPastTheirBoundOnManyThreadsAreRefusedAndTheNextAnswered) {
  Keyring& keyring = *m_connection.keyring;
  const Keyring::Item item{kService, "Setting[Password]"};
  ASSERT_EQ(keyring.store(item, "before"), Keyring::Answer::Done) << keyring.refusal();
  keyring.setBound(300ms);
  ASSERT_TRUE(m_service->pause());
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::string data;
      if (keyring.lookup(item, &data) == Keyring::Answer::Refused) ++refused;
    });
  }
  for (std::thread& thread : threads) thread.join();
  m_service->resume();
  EXPECT_EQ(refused.load(), kThreads);
  EXPECT_NE(keyring.refusal().find("300 ms"), std::string::npos) << keyring.refusal();

  keyring.setBound(Keyring::kDefaultBound);
  std::atomic<int> answered{0};
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::string data;
      if (keyring.lookup(item, &data) == Keyring::Answer::Done && data == "before") ++answered;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), kThreads) << keyring.refusal();
}

}  // namespace
}  // namespace farview::device

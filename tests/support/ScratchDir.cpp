/*
 * Names the folder after the running gtest test, or "scratch" outside a test. SystemTemp gets a
 * fresh mkdtemp folder; BuildFolder gets scratch/<name>-<pid>-<counter> under the working folder,
 * emptied first. The destructor removes the folder in both cases and ignores errors.
 */
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace farview::test {

ScratchDir::ScratchDir(Place place) {
  static std::atomic<int> counter{0};
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "scratch";
  if (place == Place::SystemTemp) {
    // A private folder of a name no one else can have taken.
    std::string pattern = (std::filesystem::temp_directory_path() / ("farview-" + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder " << pattern;
    m_path = pattern;
    return;
  }
  // The pid and the atomic counter keep names apart between test processes and between folders
  // made in one process.
  m_path = std::filesystem::current_path() / "scratch" /
           (name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace farview::test

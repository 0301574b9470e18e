#pragma once
// A private temporary folder for one test, removed with everything in it when the object goes.
// Threads: the test thread.

#include <filesystem>

namespace farview::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace farview::test

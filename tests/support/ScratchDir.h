#pragma once
// A fresh folder for the files one test makes (under the build folder where ctest runs the test),
// removed with everything in it when the test ends.

#include <filesystem>
#include <string>

namespace farview::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace farview::test

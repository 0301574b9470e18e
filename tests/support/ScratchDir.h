#pragma once
// A fresh folder for the files one test makes (under the build folder where ctest runs the test, or in
// the system's temporary folder where a test needs one outside the source and build trees), removed
// with everything in it when the test ends.

#include <filesystem>
#include <string>

namespace farview::test {

class ScratchDir {
 public:
  enum class Place { BuildFolder, SystemTemp };
  explicit ScratchDir(Place place = Place::BuildFolder);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace farview::test

/*
 * Finds the main bundle's folder: FARVIEW_BUNDLE first, then the marker file beside the
 * executable, then "../share/farview" from the executable's folder. It can also say in one line
 * why a folder is unusable. From a folder it answers resource paths and bytes, Info.plist strings
 * and cached PNG images. Every resource lookup checks the file name with safeName before touching
 * the file system.
 */
#include "device/ui/Bundle.h"

#include <cstdlib>

#include "device/ProgramLine.h"

namespace farview::device {

namespace {

// Refuses empty names, any "/" or NUL, and the names "." and ".." themselves, so "a.png" passes
// and "../x" fails.
bool safeName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
  return name != "." && name != "..";
}

PlistPtr readInfo(const std::filesystem::path& folder) {
  // An Info.plist is small; anything larger is not one.
  return readPropertyListFile(folder / "Info.plist", {Bundle::kMaxPlistBytes, true, {}}, PLIST_DICT, "a dictionary",
                              nullptr);
}

// The folder the build-tree marker names: its first line, an absolute path; none when the file is
// missing or holds no such line.
std::optional<std::filesystem::path> markedFolder(const std::filesystem::path& marker) {
  // The marker holds one path, so at most 4096 bytes are read.
  const std::optional<std::string> text = readLocalFile(marker.string(), {4096, true, {}});
  if (!text) return std::nullopt;
  // With no newline, find yields npos and the whole text is taken.
  const std::string line = text->substr(0, text->find('\n'));
  // A relative path in the marker counts as no folder.
  if (line.empty() || line.front() != '/') return std::nullopt;
  return std::filesystem::path(line);
}

}  // namespace

// An empty folder skips the read; otherwise "Info.plist" would be looked up in the current folder.
Bundle::Bundle(std::filesystem::path folder)
    : m_folder(std::move(folder)), m_info(m_folder.empty() ? nullptr : readInfo(m_folder)) {}

std::filesystem::path Bundle::mainFolderFor(const std::filesystem::path& executable, const std::string& configured) {
  if (!configured.empty()) return configured;
  // With the program's place unknown there is no folder to look from: the current one is not it.
  if (!executable.is_absolute()) return {};
  const std::filesystem::path programFolder = executable.parent_path();
  // For example, an executable at /opt/fv/bin/app reads /opt/fv/bin/farview-bundle and, without a
  // usable line there, falls back to /opt/fv/share/farview.
  if (std::optional<std::filesystem::path> marked = markedFolder(programFolder / kBuildTreeMarker)) return *marked;
  return (programFolder.parent_path() / "share" / "farview").lexically_normal();
}

std::filesystem::path Bundle::mainFolder() { return mainFolderFor(ownExecutable(), configuredFolder()); }

std::filesystem::path Bundle::ownExecutable(std::string* problem) {
  std::error_code error;
  // The program's own file, its links resolved: where it was installed or built.
  std::filesystem::path executable = std::filesystem::read_symlink(kOwnExecutableLink, error);
  // A relative answer is treated like a failed read.
  if (!error && executable.is_absolute()) return executable;
  if (problem != nullptr) {
    *problem = std::string(kOwnExecutableLink) + " " + (error ? "cannot be read (" + error.message() + ")"
                                                             : "names no absolute path");
  }
  return {};
}

std::string Bundle::configuredFolder() {
  const char* configured = std::getenv("FARVIEW_BUNDLE");
  if (configured == nullptr || *configured == '\0') return {};
  // A relative one is taken from the current folder, so that the lines name the folder in full.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(configured, error);
  // When the path cannot be made absolute, the value is returned as it was given.
  return error ? std::string(configured) : absolute.lexically_normal().string();
}

std::string Bundle::folderProblem(const std::filesystem::path& folder) {
  if (folder.empty()) {
    std::string why;
    // Called only for its reason; an empty reason means the executable's path was known.
    ownExecutable(&why);
    if (why.empty()) return "no bundle folder is known and FARVIEW_BUNDLE is not set";
    return "no bundle folder: " + why + ", so this program cannot tell where it was installed, and " +
           "FARVIEW_BUNDLE is not set";
  }
  std::error_code error;
  // A check that fails with an error counts as missing.
  if (!std::filesystem::is_directory(folder, error)) {
    return "the bundle folder " + folder.string() + " is missing";
  }
  if (!std::filesystem::is_regular_file(folder / "Info.plist", error)) {
    return "the bundle folder " + folder.string() + " has no Info.plist";
  }
  return {};
}

std::string Bundle::mainFolderProblem() { return folderProblem(mainFolder()); }

Bundle& Bundle::main() {
  // A function-local static, so it is built once even across threads, and the environment is read
  // only on that first call.
  static Bundle bundle(mainFolder());
  return bundle;
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& type) const {
  // Both the joined name and the type are checked. Name "a" with type ".." joins to "a...", which
  // passes, but the type itself is refused.
  const std::string file = type.empty() ? name : name + "." + type;
  if (m_folder.empty() || !safeName(file) || (!type.empty() && !safeName(type))) return std::nullopt;
  const std::filesystem::path path = m_folder / file;
  std::error_code error;
  // Directories and other non-regular files count as missing.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

std::optional<std::string> Bundle::contentsOfResource(const std::string& name, const std::string& type,
                                                      std::size_t maxBytes, LocalFileProblem* problem) const {
  const std::string file = type.empty() ? name : name + "." + type;
  if (m_folder.empty() || !safeName(file) || (!type.empty() && !safeName(type))) {
    if (problem != nullptr) *problem = LocalFileProblem{true, "no resource " + file, "is no resource"};
    return std::nullopt;
  }
  // Missing files, non-regular files and files over the size limit are handled by readLocalFile.
  return readLocalFile((m_folder / file).string(), {maxBytes, true, {}}, problem);
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
  if (m_info == nullptr) return std::nullopt;
  return plistString(plist_dict_get_item(m_info.get(), key.c_str()));
}

ImageRef Bundle::imageNamed(const std::string& name) {
  // The lock is held through decoding, so concurrent requests for one name decode it only once.
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto cached = m_images.find(name);
  if (cached != m_images.end()) return cached->second;
  // "icon.png" is looked up as given, while "icon" becomes "icon.png".
  const bool hasType = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
  const std::optional<std::filesystem::path> path =
      hasType ? pathForResource(name, "") : pathForResource(name, "png");
  if (!path) return nullptr;
  std::string error;
  ImageRef image = Image::loadPng(path->string(), &error);
  if (image == nullptr) {
    writeProgramLine("bundle image " + name + ": " + error);
    return nullptr;
  }
  // Only images that decoded are cached.
  m_images.emplace(name, image);
  return image;
}

}  // namespace farview::device

#pragma once
// An application bundle: a folder of resources with an Info.plist (XML or binary). Answers the path of a
// resource by name and type, the Info.plist's string values, and images by name (PNG files of the
// folder, each decoded once and kept). A missing resource, key or image is none.
// The main bundle is the folder named by the environment variable FARVIEW_BUNDLE, else the one found
// from the program's own place: in a build tree, the folder that the file "farview-bundle" beside the
// program names (the build writes it: the source tree's resources); installed, "../share/farview" from
// the program's bin/ folder, so that an installed tree can be moved as a whole. A program that cannot
// read its own place has no main bundle folder unless FARVIEW_BUNDLE names one.
// Threads: any thread. The Info.plist is read once at construction; m_mutex guards the image cache.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "device/LocalFile.h"
#include "device/canvas/Image.h"
#include "device/store/PropertyList.h"

namespace farview::device {

class Bundle {
 public:
  // A bundle over `folder`; an absent or damaged Info.plist leaves it without values, and an empty
  // folder (none known) without values and resources.
  explicit Bundle(std::filesystem::path folder);
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  // The process's main bundle, made on first use.
  static Bundle& main();
  // The folder the main bundle is made from: FARVIEW_BUNDLE (made absolute against the folder the
  // program started in), else the one found from this program's executable; empty when neither is
  // known (the program cannot read its own path).
  static std::filesystem::path mainFolder();
  // The main bundle's folder for a program at `executable` (not absolute: its place is unknown, and
  // there is none, not one relative to the current folder), `configured` (FARVIEW_BUNDLE) winning when
  // it is not empty.
  static std::filesystem::path mainFolderFor(const std::filesystem::path& executable, const std::string& configured);
  // Why a program cannot start with the main bundle, as one line that names the folder (it is missing,
  // or has no Info.plist) or, with no folder known, why; empty when it can.
  static std::string mainFolderProblem();
  // The same for any folder; for an empty one, why the program's own place is unknown.
  static std::string folderProblem(const std::filesystem::path& folder);
  // The file beside a build tree's programs that names the bundle's folder.
  static constexpr const char* kBuildTreeMarker = "farview-bundle";

  const std::filesystem::path& folder() const { return m_folder; }

  // "name.type" in the bundle's folder (type empty: "name" as given) when that file exists. Names that
  // would leave the folder ("/" or "..") have no resource.
  std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;
  // The longest property list (Info.plist, settings defaults) and shader the bundle's files may hold.
  static constexpr std::size_t kMaxPlistBytes = 1 << 20;
  static constexpr std::size_t kMaxShaderBytes = 64 * 1024;
  // The bytes of the resource "name.type", read as outside input (LocalFile.h): none, with `problem`
  // set when given, when it is missing, not a regular file or longer than `maxBytes`.
  std::optional<std::string> contentsOfResource(const std::string& name, const std::string& type, std::size_t maxBytes,
                                                LocalFileProblem* problem = nullptr) const;
  // A string value of the Info.plist's top-level dictionary.
  std::optional<std::string> infoString(const std::string& key) const;
  // "CFBundleIdentifier" and "CFBundleVersion", empty when absent.
  std::string identifier() const { return infoString("CFBundleIdentifier").value_or(""); }
  std::string version() const { return infoString("CFBundleVersion").value_or(""); }

  // The bundle's PNG image of that name ("name.png" or "name" when it ends in ".png"), decoded on the
  // first request and kept; none when missing or damaged (the reason is logged once, without the image).
  ImageRef imageNamed(const std::string& name);

 private:
  // Where the kernel shows the program's own file.
  static constexpr const char* kOwnExecutableLink = "/proc/self/exe";
  // The program's own file, its links resolved; empty, with `problem` set when given, when unknown.
  static std::filesystem::path ownExecutable(std::string* problem = nullptr);
  // FARVIEW_BUNDLE made absolute; empty when unset or empty.
  static std::string configuredFolder();

  const std::filesystem::path m_folder;
  PlistPtr m_info;  // the Info.plist's root; read-only after construction
  std::mutex m_mutex;
  std::map<std::string, ImageRef> m_images;  // guarded by m_mutex
};

}  // namespace farview::device

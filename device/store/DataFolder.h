#pragma once
// Where the device keeps its files: one private folder (mode 0700) under $XDG_DATA_HOME holding the
// keychain, the user defaults and the Documents folder. Files that hold identifiers or credentials are
// written with mode 0600, to a temporary file first and then renamed over the old one.
// Threads: any; the functions touch only the files named.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "device/LocalFile.h"
#include "device/store/PropertyList.h"

namespace farview::device {

class DataFolder {
 public:
  explicit DataFolder(std::filesystem::path root) : m_root(std::move(root)) {}

  // $XDG_DATA_HOME/farview, or ~/.local/share/farview when XDG_DATA_HOME is unset or not absolute.
  static std::filesystem::path defaultRoot();

  const std::filesystem::path& root() const { return m_root; }
  std::filesystem::path keychainFile() const { return m_root / "Keychain" / "keychain.plist"; }
  std::filesystem::path userDefaultsFile(const std::string& bundleIdentifier) const {
    return m_root / "Preferences" / (bundleIdentifier + ".plist");
  }
  // The application's Documents folder; made (mode 0700) when missing. Empty when it cannot be made.
  std::filesystem::path documents() const;
  // Where that folder is, nothing made or changed on the way (for a read).
  std::filesystem::path documentsPath() const { return m_root / "Documents"; }

 private:
  std::filesystem::path m_root;
};

// Makes `folder` and its missing parents with mode 0700, and sets 0700 on `folder` itself when it
// exists already. False when that fails.
bool makePrivateFolder(const std::filesystem::path& folder);

// Writes `bytes` to a new file of mode 0600 beside `file`, flushes it and renames it to `file`, so a
// reader sees the old or the new content, never a part. Makes the folder (0700) when missing. On
// failure `problem` (when given) says which step failed and why ("cannot make ...: Not a directory").
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* problem = nullptr);

// Moves a damaged file (or whatever stands in its place: a link, a FIFO, a folder) out of the way,
// never deleting it: renamed in its folder to "<name>.damaged-<UTC date>-<time>", for example
// "keychain.plist.damaged-20250102-030405" ("...-030405-2" and so on when that name is taken). The
// new path, or none with `problem` set.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::string* problem);

// What becomes of a store's file that could not be read: the one rule of every store. Only damage
// sets a file aside; a file that could not be read this time (no descriptor left, no permission, an
// I/O error) may hold everything the store had, so it stays, and the store writes nothing over it
// until a later read succeeds.
struct UnreadStoreFile {
  enum class Fate {
    Missing,     // nothing was there: the store starts empty (also what callers take for a file read)
    MovedAside,  // damaged, and moved to `aside`: the store starts empty
    NotMoved,    // damaged, and moving it failed (`whyNotMoved`)
    Kept,        // not read this time: left where it is; nothing is written over it until it is read
  };
  Fate fate = Fate::Missing;
  std::filesystem::path aside;
  std::string whyNotMoved;
};

// Applies that rule to `file`, which was not read for `problem`: moves a damaged one aside.
UnreadStoreFile settleUnreadStoreFile(const std::filesystem::path& file, const LocalFileProblem& problem);

// Writes a store's list in the binary form of binaryPropertyList to `file`, as writeFileAtomically
// does, but only when that form is at most `maxBytes` long, the bound the store reads its file with: a
// store never writes a file that its own read would refuse. False with `problem` set otherwise, the
// file left as it was.
bool writeStorePropertyList(const std::filesystem::path& file, plist_t list, std::size_t maxBytes,
                            std::string* problem);

}  // namespace farview::device

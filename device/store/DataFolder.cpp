/*
 * Finds the device's data root, makes private (0700) folders, and writes files through a temporary
 * file renamed over the target. A store whose file could not be read calls settleUnreadStoreFile,
 * which moves only a damaged file aside through moveAside. Encoded lists reach disk through
 * writeStorePropertyList, which checks the size limit and then calls writeFileAtomically. That
 * call in turn makes the parent folder with makePrivateFolder.
 */
#include "device/store/DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "device/LocalFileErrors.h"
#include "device/OutputFile.h"

namespace farview::device {

std::filesystem::path DataFolder::defaultRoot() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts, so a relative value such as "data" falls through to
  // HOME; with HOME unset too the root is "/.local/share/farview".
  if (dataHome != nullptr && dataHome[0] == '/') return std::filesystem::path(dataHome) / "farview";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share" / "farview";
}

std::filesystem::path DataFolder::documents() const {
  std::filesystem::path folder = documentsPath();
  // Asking for the folder makes it, so every call may touch the disk; use documentsPath for a
  // read.
  return makePrivateFolder(folder) ? folder : std::filesystem::path();
}

bool makePrivateFolder(const std::filesystem::path& folder) {
  // One step on one folder: true when it succeeded, else false with errno set (to the error a test
  // injected for it, when one did).
  const auto step = [](const std::filesystem::path& path, LocalFileStep kind, const auto& call) {
    if (const int error = injectedLocalFileError(path.string(), kind)) {
      errno = error;
      return false;
    }
    return call() == 0;
  };
  std::filesystem::path path;
  // The path is built one component at a time, e.g. "/a/b" tries "/", then "/a", then "/a/b"; an
  // existing component (EEXIST) is passed over, so existing parents keep their mode.
  for (const auto& part : folder) {
    path /= part;
    if (!step(path, LocalFileStep::MakeFolder, [&] { return ::mkdir(path.c_str(), 0700); }) && errno != EEXIST) {
      return false;
    }
  }
  // stat follows links, so a link to a folder passes the check below; anything else standing there
  // fails with ENOTDIR.
  struct stat info {};
  if (!step(folder, LocalFileStep::InspectFolder, [&] { return ::stat(folder.c_str(), &info); })) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // The mask keeps the setuid, setgid and sticky bits, so a folder of mode 02700 still gets chmod
  // to exactly 0700, as does one whose mkdir mode the umask reduced.
  return (info.st_mode & 07777) == 0700 ||
         step(folder, LocalFileStep::SetFolderMode, [&] { return ::chmod(folder.c_str(), 0700); });
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* problem) {
  const auto fail = [&](const std::string& step) {
    if (problem != nullptr) *problem = step + ": " + std::strerror(errno);
    return false;
  };
  if (!makePrivateFolder(file.parent_path())) return fail("cannot make the folder " + file.parent_path().string());
  // mkstemp overwrites the six X characters in place, so `temporary` then names the real file;
  // being beside `file` keeps the rename on one file system.
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());  // mode 0600
  if (fd < 0) return fail("cannot create a file in " + file.parent_path().string());
  // Each step runs only while no error has occurred, and only the first error is kept; close still
  // runs after a failure, so the descriptor is always released.
  int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  if (error == 0) error = writeAll(fd, bytes.data(), bytes.size());
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    // unlink may change errno, so the first write error is put back before `fail` reads it.
    errno = error;
    return fail("cannot write " + file.string());
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(temporary.c_str());
    errno = renameError;
    return fail("cannot replace " + file.string());
  }
  return true;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::string* problem) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  // The 32-byte buffer holds the 15 characters of "20250102-030405" with room to spare.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string base = file.string() + ".damaged-" + stamp;
  // At most 100 names are tried: base, base-2 up to base-100; when all are taken errno stays
  // EEXIST, which becomes `problem`.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // No replacing: an earlier damaged file set aside in the same second is kept too.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: look first, then rename.
      struct stat info {};
      // lstat, so a dangling link at that name also counts as taken.
      if (::lstat(aside.c_str(), &info) == 0) continue;
      if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
    }
    // Any other rename error ends the search with that errno.
    break;
  }
  if (problem != nullptr) *problem = std::strerror(errno);
  return std::nullopt;
}

UnreadStoreFile settleUnreadStoreFile(const std::filesystem::path& file, const LocalFileProblem& problem) {
  UnreadStoreFile unread;
  // A missing file keeps the default fate, Missing.
  if (problem.missing) return unread;
  if (!problem.damaged()) {
    unread.fate = UnreadStoreFile::Fate::Kept;
    return unread;
  }
  if (std::optional<std::filesystem::path> aside = moveAside(file, &unread.whyNotMoved)) {
    unread.fate = UnreadStoreFile::Fate::MovedAside;
    unread.aside = std::move(*aside);
  } else {
    unread.fate = UnreadStoreFile::Fate::NotMoved;
  }
  return unread;
}

bool writeStorePropertyList(const std::filesystem::path& file, plist_t list, std::size_t maxBytes,
                            std::string* problem) {
  const std::optional<std::string> bytes = binaryPropertyList(list);
  if (!bytes) {
    if (problem != nullptr) *problem = "the list for " + file.string() + " cannot be written in binary form";
    return false;
  }
  // The size is checked before anything touches the disk, so a refused list leaves the old file as
  // it was.
  if (bytes->size() > maxBytes) {
    if (problem != nullptr) {
      *problem = file.string() + " would be longer than the " + byteCountText(maxBytes) + " it is read with";
    }
    return false;
  }
  return writeFileAtomically(file, *bytes, problem);
}

}  // namespace farview::device

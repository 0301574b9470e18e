#pragma once
// Reading a local file the program did not write itself (configuration, tours, certificates, stores,
// bundle resources, photos): such a file is outside input. It is opened without blocking, so that a FIFO
// or a device in its place never holds the caller; it must be a regular file once links are followed
// (or, with `followLinks` false, not a link at all); and it is read with a size bound fit for it, so
// that /dev/zero or a huge file never fills the memory.
// Threads: any; the functions keep no state.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace farview::device {

struct LocalFileOptions {
  std::size_t maxBytes = 0;  // the longest file accepted; a longer one is refused
  bool followLinks = true;   // false: a symbolic link in the file's place is refused
  // Sees the open regular file's status before it is read and may refuse it with a reason (a mode or
  // an owner it must have); empty: accepted.
  std::function<std::string(const std::string& path, const struct stat& status)> check;
  // Above 0: only the file's first `leadingBytes` bytes are read (a header), the file's size still
  // bounded by `maxBytes`.
  std::size_t leadingBytes = 0;
};

// Why a local file was not read. Three kinds, so that callers can treat an absent optional file, a
// damaged one and a sound one they could not read this time apart:
// - `missing`: nothing is at the path (ENOENT);
// - `passing`: the open or the read failed for a reason that says nothing about the file (no
//   descriptor left, no permission, an I/O error, no memory, a file where a folder of its path belongs);
// - neither (`damaged()`): what is there is no file of the kind wanted (not a regular file, a symbolic
//   link where none is followed, longer than the bound, refused by `check`, or bytes a caller refused).
struct LocalFileProblem {
  bool missing = false;
  std::string text;  // "<path> is not a regular file", "<path> is longer than N bytes", "cannot open <path>: ..."
  // The same without the path, for a sentence that names the file already ("<file> " + reason, or
  // "it " + reason): "is not a regular file", "is longer than N bytes", "is a symbolic link",
  // "cannot be opened (<the system's reason>)", "cannot be read (...)".
  std::string reason;
  bool passing = false;

  bool damaged() const { return !missing && !passing; }
};

// The file's bytes, or nothing with `problem` set (when given).
std::optional<std::string> readLocalFile(const std::string& path, const LocalFileOptions& options,
                                         LocalFileProblem* problem = nullptr);

// "N bytes", "N KiB" or "N MiB" for a bound, as problems name it.
std::string byteCountText(std::size_t bytes);

}  // namespace farview::device

#pragma once
// Opening a local file the program writes by its path (the install-tracking journal, the crash report's
// temporary file, a snapshot, a sound file, an output file a person names). Anything may stand at such
// a path, so the file is opened without blocking, so that a FIFO or a device in its place never holds
// the caller, and it must be a regular file once links are followed (or, with `followLinks` false, not a
// link at all): anything else is refused and left as it is. The descriptor returned blocks again
// as a regular file does.
// Threads: any; the functions keep no state. `openOutputFile` allocates nothing, so a terminate handler
// may call it.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace farview::device {

struct OutputFileOptions {
  bool append = false;      // false: the file starts empty
  bool followLinks = true;  // false: a symbolic link in the file's place is refused
  mode_t mode = 0644;       // the permissions of a file made here (less the umask)
  bool readable = false;    // true: open for reading too (a writer that looks at what is there)
};

// Why a file was not opened for writing.
struct OutputFileFailure {
  enum class Kind { None, NotRegular, SymbolicLink, System };
  Kind kind = Kind::None;
  int error = 0;  // the system's error (errno) for Kind::System
};

// A descriptor open for writing (made when missing, close-on-exec), or -1 with `failure` set.
int openOutputFile(const char* path, const OutputFileOptions& options, OutputFileFailure* failure) noexcept;

// Writes all `size` bytes of `data` to `fd`, again after an interruption: 0, or the system's error
// (ENOSPC when the file takes no more). Allocates nothing.
int writeAll(int fd, const void* data, std::size_t size) noexcept;

// The refusal in words without the path, none (null) for a system error: "is not a regular file",
// "is a symbolic link". Allocates nothing.
const char* outputFileRefusal(const OutputFileFailure& failure) noexcept;
// The failure in words without the path, for a sentence that names the file already ("<file> " +
// reason): the refusal, or "cannot be written (<the system's reason>)".
std::string outputFileReason(const OutputFileFailure& failure);

}  // namespace farview::device

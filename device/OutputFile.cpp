#include "device/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace farview::device {

int openOutputFile(const char* path, const OutputFileOptions& options, OutputFileFailure* failure) noexcept {
  // O_NONBLOCK: a FIFO with no reader refuses at once (ENXIO) instead of waiting for one, and a device
  // does not wait for its line. A regular file ignores it; it is cleared below all the same.
  int flags = (options.readable ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
              (options.append ? O_APPEND : O_TRUNC);
  if (!options.followLinks) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path, flags, options.mode);
  } while (fd < 0 && errno == EINTR);
  OutputFileFailure result;
  struct stat status {};
  if (fd < 0) {
    const int error = errno;
    // What stands there tells a refusal (a FIFO with no reader, a folder, a link) from a failure.
    const int found = options.followLinks ? ::stat(path, &status) : ::lstat(path, &status);
    if (found == 0 && S_ISLNK(status.st_mode)) {
      result.kind = OutputFileFailure::Kind::SymbolicLink;
    } else if (found == 0 && !S_ISREG(status.st_mode)) {
      result.kind = OutputFileFailure::Kind::NotRegular;
    } else {
      result = {OutputFileFailure::Kind::System, error};
    }
  } else if (::fstat(fd, &status) != 0) {
    result = {OutputFileFailure::Kind::System, errno};
  } else if (!S_ISREG(status.st_mode)) {
    result.kind = OutputFileFailure::Kind::NotRegular;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    result = {OutputFileFailure::Kind::System, errno};
  }
  if (result.kind != OutputFileFailure::Kind::None) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (failure != nullptr) *failure = result;
  return fd;
}

int writeAll(int fd, const void* data, std::size_t size) noexcept {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

const char* outputFileRefusal(const OutputFileFailure& failure) noexcept {
  switch (failure.kind) {
    case OutputFileFailure::Kind::NotRegular:
      return "is not a regular file";
    case OutputFileFailure::Kind::SymbolicLink:
      return "is a symbolic link";
    case OutputFileFailure::Kind::None:
    case OutputFileFailure::Kind::System:
      break;
  }
  return nullptr;
}

std::string outputFileReason(const OutputFileFailure& failure) {
  if (const char* refusal = outputFileRefusal(failure)) return refusal;
  return std::string("cannot be written (") + std::strerror(failure.error) + ")";
}

}  // namespace farview::device

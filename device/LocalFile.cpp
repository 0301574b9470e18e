#include "LocalFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace farview::device {

std::string byteCountText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> readLocalFile(const std::string& path, const LocalFileOptions& options,
                                         LocalFileProblem* problem) {
  const auto fail = [&](std::string text, bool missing = false) -> std::optional<std::string> {
    if (problem != nullptr) *problem = LocalFileProblem{missing, std::move(text)};
    return std::nullopt;
  };
  const std::string tooLong = path + " is longer than " + byteCountText(options.maxBytes);
  // O_NONBLOCK: opening a FIFO with no writer, or a device, returns at once instead of waiting.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!options.followLinks) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP && !options.followLinks) return fail(path + " is a symbolic link");
    return fail("cannot open " + path + ": " + std::strerror(error), error == ENOENT);
  }
  std::string bytes;
  std::string error;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = "cannot inspect " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    error = path + " is not a regular file";
  } else if (static_cast<unsigned long long>(status.st_size) > options.maxBytes) {
    error = tooLong;
  } else if (options.check) {
    error = options.check(path, status);
  }
  if (error.empty()) bytes.reserve(static_cast<std::size_t>(status.st_size));
  // The file may grow while it is read: the bound holds for what is read, not only for its size.
  while (error.empty()) {
    char buffer[16384];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = "cannot read " + path + ": " + std::strerror(errno);
    if (n <= 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > options.maxBytes) {
      error = tooLong;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!error.empty()) return fail(std::move(error));
  return bytes;
}

}  // namespace farview::device

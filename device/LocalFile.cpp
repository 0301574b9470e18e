#include "LocalFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "device/LocalFileErrors.h"

namespace farview::device {

namespace {

// The errors tests inject (see LocalFileErrors.h); `injecting` spares the readers the lock otherwise.
std::atomic<bool> injecting{false};
std::mutex injectionMutex;
LocalFileErrorInjection injection;  // guarded by injectionMutex

// Errors of the open that come from what stands at the path, not from the moment: a link loop, a
// socket or a device without a driver.
bool isDamage(int error) { return error == ELOOP || error == ENXIO || error == ENODEV; }

}  // namespace

int injectedLocalFileError(const std::string& path, LocalFileStep step) {
  if (!injecting.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(injectionMutex);
  return injection ? injection(path, step) : 0;
}

void injectLocalFileErrors(LocalFileErrorInjection errors) {
  std::lock_guard<std::mutex> lock(injectionMutex);
  injection = std::move(errors);
  injecting.store(static_cast<bool>(injection), std::memory_order_release);
}

std::string byteCountText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> readLocalFile(const std::string& path, const LocalFileOptions& options,
                                         LocalFileProblem* problem) {
  // Why the file is refused: the problem's text and its reason (without the path).
  std::string text;
  std::string reason;
  const auto refuse = [&](std::string why) {
    reason = std::move(why);
    text = path + " " + reason;
  };
  bool passing = false;
  const auto failed = [&](const char* verb, const char* doing, int error) {
    text = std::string("cannot ") + verb + " " + path + ": " + std::strerror(error);
    reason = std::string("cannot be ") + doing + " (" + std::strerror(error) + ")";
    passing = error != ENOENT && !isDamage(error);
  };
  const std::string tooLong = "is longer than " + byteCountText(options.maxBytes);
  // O_NONBLOCK: opening a FIFO with no writer, or a device, returns at once instead of waiting.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!options.followLinks) flags |= O_NOFOLLOW;
  int fd;
  if (const int error = injectedLocalFileError(path, LocalFileStep::Open)) {
    fd = -1;
    errno = error;
  } else {
    do {
      fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
  }
  bool missing = false;
  std::string bytes;
  if (fd < 0) {
    const int error = errno;
    missing = error == ENOENT;
    if (error == ELOOP && !options.followLinks) {
      refuse("is a symbolic link");
    } else {
      failed("open", "opened", error);
    }
  } else {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      failed("inspect", "inspected", errno);
    } else if (!S_ISREG(status.st_mode)) {
      refuse("is not a regular file");
    } else if (static_cast<unsigned long long>(status.st_size) > options.maxBytes) {
      refuse(tooLong);
    } else if (options.check) {
      text = options.check(path, status);
      reason = text.starts_with(path + " ") ? text.substr(path.size() + 1) : text;
    }
    const bool leading = options.leadingBytes > 0;
    const std::size_t wanted = leading ? std::min(options.leadingBytes, options.maxBytes) : options.maxBytes;
    if (text.empty()) bytes.reserve(std::min(wanted, static_cast<std::size_t>(status.st_size)));
    // The file may grow while it is read: the bound holds for what is read, not only for its size.
    while (text.empty() && (!leading || bytes.size() < wanted)) {
      char buffer[16384];
      const std::size_t room = leading ? std::min(sizeof buffer, wanted - bytes.size()) : sizeof buffer;
      const int injected = injectedLocalFileError(path, LocalFileStep::Read);
      if (injected != 0) errno = injected;
      const ssize_t n = injected != 0 ? -1 : ::read(fd, buffer, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed("read", "read", errno);
      if (n <= 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > options.maxBytes) {
        refuse(tooLong);
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  if (text.empty()) return bytes;
  if (problem != nullptr) *problem = LocalFileProblem{missing, std::move(text), std::move(reason), passing};
  return std::nullopt;
}

}  // namespace farview::device

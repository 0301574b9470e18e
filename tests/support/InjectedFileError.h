#pragma once
// Errors a store's file cannot be made to give on demand, the tests running as root (no descriptor
// left, no permission, an I/O error), injected into the local-file reader for one file, or into the
// reader and the folder maker for everything in one folder, while an InjectedFileError lives; and the
// table of such passing errors the store tests share.
// Threads: made and ended on the test thread; the injection answers on any.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "device/LocalFileErrors.h"

namespace farview::test {

// A folder, and every path under it.
struct InFolder {
  std::filesystem::path folder;
};

class InjectedFileError {
 public:
  // Reading `file` fails at `step` with `error` (an errno value).
  InjectedFileError(const std::filesystem::path& file, device::LocalFileStep step, int error) {
    device::injectLocalFileErrors(
        [path = file.string(), step, error](const std::string& read, device::LocalFileStep at) {
          return read == path && at == step ? error : 0;
        });
  }
  // Each of `steps` fails with `error` on the folder itself and on every path under it: a folder that
  // cannot be entered (EACCES at every step) or that cannot be made or changed (one step).
  InjectedFileError(const InFolder& in, std::vector<device::LocalFileStep> steps, int error) {
    device::injectLocalFileErrors([folder = in.folder.string(), steps = std::move(steps), error](
                                      const std::string& path, device::LocalFileStep at) {
      const bool inside = path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
      return inside && std::find(steps.begin(), steps.end(), at) != steps.end() ? error : 0;
    });
  }
  ~InjectedFileError() { device::injectLocalFileErrors(nullptr); }
  InjectedFileError(const InjectedFileError&) = delete;
  InjectedFileError& operator=(const InjectedFileError&) = delete;
};

// A failure to read a file that says nothing about the file itself.
struct PassingError {
  const char* what;
  device::LocalFileStep step;
  int error;
};

inline std::vector<PassingError> passingErrors() {
  return {
      {"no descriptor left (EMFILE)", device::LocalFileStep::Open, EMFILE},
      {"no descriptor left in the system (ENFILE)", device::LocalFileStep::Open, ENFILE},
      {"no permission (EACCES)", device::LocalFileStep::Open, EACCES},
      {"an I/O error (EIO)", device::LocalFileStep::Read, EIO},
      {"no memory (ENOMEM)", device::LocalFileStep::Read, ENOMEM},
  };
}

}  // namespace farview::test

#pragma once
// A file of CAs to trust instead of the system's (for a private service), checked before anything is
// sent: it must be a readable regular file (links followed) of at most 1 MiB and hold at least one PEM
// certificate.
// Threads: any thread.

#include <optional>
#include <string>

namespace farview::device {

// None when the file can serve; otherwise why not, in words that do not repeat the path: "it cannot be
// opened (<the system's reason>)", "it is not a regular file", "it is longer than 1 MiB" or "no PEM
// certificate in it".
std::optional<std::string> caFileProblem(const std::string& path);

}  // namespace farview::device

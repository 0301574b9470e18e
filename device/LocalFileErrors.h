#pragma once
// For tests only: errors the system gives no way to provoke on demand (no descriptor left, no
// permission for root, an I/O error) injected into readLocalFile, so that what its callers make of
// them can be tried on real files. Nothing in the programs sets an injection.
// Threads: any; the injection is called from the reading thread.

#include <functional>
#include <string>

namespace farview::device {

enum class LocalFileStep { Open, Read };

// The system error number that readLocalFile takes as the answer of that step for `path`, instead of
// calling the system; 0 for the system's own answer.
using LocalFileErrorInjection = std::function<int(const std::string& path, LocalFileStep step)>;

// Sets the injection; an empty one ends it.
void injectLocalFileErrors(LocalFileErrorInjection errors);

}  // namespace farview::device

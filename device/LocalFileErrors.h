#pragma once
// For tests only: errors the system gives no way to provoke on demand (no descriptor left, no
// permission for root, an I/O error) injected into readLocalFile and into makePrivateFolder's steps on
// each folder, so that what their callers make of them can be tried on real files. Nothing in the
// programs sets an injection.
// Threads: any; the injection is called from the reading thread.

#include <functional>
#include <string>

namespace farview::device {

// A file's open and read (readLocalFile); a folder's mkdir, stat and chmod (makePrivateFolder, for the
// folder it makes and for each folder on its path).
enum class LocalFileStep { Open, Read, MakeFolder, InspectFolder, SetFolderMode };

// The system error number that readLocalFile or makePrivateFolder takes as the answer of that step for
// `path`, instead of calling the system; 0 for the system's own answer.
using LocalFileErrorInjection = std::function<int(const std::string& path, LocalFileStep step)>;

// Sets the injection; an empty one ends it.
void injectLocalFileErrors(LocalFileErrorInjection errors);

// The error injected for that step on `path`; 0 (at the cost of one atomic load) when none is.
int injectedLocalFileError(const std::string& path, LocalFileStep step);

}  // namespace farview::device

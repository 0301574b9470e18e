#pragma once
// Property lists on libplist: an owning pointer, parsing (binary or XML), binary serialisation that
// reads back as written, and a comparison of two lists.
// Threads: any; a node is used by one thread at a time.

#include <plist/plist.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/LocalFile.h"

namespace farview::device {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The root node of a binary or XML property list; null when the bytes are not one.
PlistPtr parsePropertyList(std::string_view bytes);

// A store's property list from its file, which is outside input: read as LocalFile reads (within
// `options`), parsed, its root of `kind` (`kindName` says what that is: "a dictionary"). Null with
// `problem` set otherwise: `missing` when nothing is there, else the text says why the file is
// damaged ("<path> is not a property list", "<path> is not a regular file", ...). A list whose binary
// form, as a store writes it back, would be longer than `options.maxBytes` is refused as too long
// (a small binary file may refer to one value from many places, each written out in full).
PlistPtr readPropertyListFile(const std::filesystem::path& file, const LocalFileOptions& options, plist_type kind,
                              const std::string& kindName, LocalFileProblem* problem);

// Why a store refuses a list it read: its binary form, as the store would write it back, is longer than
// `maxBytes` (shared values unfold when written), so it could never be saved whole ("would be longer than
// 1 MiB written out (N bytes)"); none when it fits.
std::optional<std::string> longerWrittenOut(plist_t node, std::size_t maxBytes);

// The binary form of `node`, as the stores write it; none when it cannot be serialised or its form would
// not read back as the same list (see samePropertyList). libplist writes a string or key that is not
// UTF-8 in a form that reads back changed or not at all, so each is first replaced in `node` itself
// by its UTF-8 form with U+FFFD for every byte that is not UTF-8, with one line that says so and where.
std::optional<std::string> binaryPropertyList(plist_t node);

// Whether two lists hold the same: the same kinds, values, and containers with the same items in the
// same order (a dictionary's keys too). Strings and keys compare as the program reads them (up to a
// NUL), data byte for byte, reals bit for bit.
bool samePropertyList(plist_t left, plist_t right);

// The string value of a string node, else none.
std::optional<std::string> plistString(plist_t node);
// The bytes of a data node, else none.
std::optional<std::string> plistData(plist_t node);

}  // namespace farview::device

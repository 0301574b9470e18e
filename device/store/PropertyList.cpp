#include "device/store/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "device/ProgramLine.h"
#include "device/text/Utf16.h"
#include "device/text/Utf8.h"

namespace farview::device {

namespace {

// libplist follows a list's nesting without a bound (reading, writing and freeing it by recursion; a
// binary list's reading takes time growing with the square of its depth), so a deeply nested list from a
// damaged file could overflow the stack or read on for ever. Our lists nest a few levels (settings with
// Subsections some dozens); a list nested
// deeper than this is refused before libplist sees it.
constexpr std::size_t kMaxNesting = 512;
// The nodes a binary list may unfold to: one object may be referred to from many places, and libplist
// builds a node for every reference, so a small file of shared references could unfold to billions.
constexpr std::uint64_t kMaxUnfoldedNodes = std::uint64_t{1} << 20;

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Whether the containers (<array>, <dict>) of an XML list nest at most kMaxNesting deep and close in
// order. Comments, processing instructions, declarations and CDATA sections are passed over as an XML
// reader passes over them; quoted attribute values do not end a tag. Anything unclosed, and a
// declaration with an internal subset, is refused.
bool xmlNestingWithinBound(std::string_view text) {
  std::vector<bool> open;  // the open containers, innermost last: true for a dict
  std::size_t at = 0;
  const auto skipPast = [&](std::string_view end) {
    const std::size_t found = text.find(end, at);
    if (found == std::string_view::npos) return false;
    at = found + end.size();
    return true;
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    if (startsWith(text, at, "<!--")) {
      at += 4;
      if (!skipPast("-->")) return false;
    } else if (startsWith(text, at, "<![CDATA[")) {
      at += 9;
      if (!skipPast("]]>")) return false;
    } else if (startsWith(text, at, "<?")) {
      at += 2;
      if (!skipPast("?>")) return false;
    } else if (startsWith(text, at, "<!")) {
      // A declaration (the document type) ends at the first '>' outside double quotes, as libplist
      // reads it. The stores never write an internal subset ("[...]"), and one may hold a '>' or a
      // "]>" that ends the declaration elsewhere than a reader of ours would think: a declaration with
      // a '[' anywhere in it is refused.
      bool quoted = false;
      for (at += 2;; ++at) {
        if (at >= text.size() || text[at] == '[') return false;
        if (text[at] == '"') quoted = !quoted;
        if (text[at] == '>' && !quoted) break;
      }
      ++at;
    } else {
      const bool closing = startsWith(text, at, "</");
      const std::size_t nameStart = at + (closing ? 2 : 1);
      std::size_t nameEnd = nameStart;
      while (nameEnd < text.size() && text[nameEnd] != '>' && text[nameEnd] != '/' && text[nameEnd] != ' ' &&
             text[nameEnd] != '\t' && text[nameEnd] != '\n' && text[nameEnd] != '\r') {
        ++nameEnd;
      }
      const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
      // The end of the tag, past quoted attribute values.
      char quote = 0;
      for (at = nameEnd;; ++at) {
        if (at >= text.size()) return false;
        const char c = text[at];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool selfClosing = text[at - 1] == '/';
      ++at;
      if (name != "array" && name != "dict") continue;
      const bool dict = name == "dict";
      if (closing) {
        if (open.empty() || open.back() != dict) return false;
        open.pop_back();
      } else if (!selfClosing) {
        if (open.size() == kMaxNesting) return false;
        open.push_back(dict);
      }
    }
  }
  return open.empty();
}

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Whether a binary list's tables lie within its bytes and its containers, followed from the top
// object, nest at most kMaxNesting deep, hold no reference to one of their own ancestors and unfold to
// at most kMaxUnfoldedNodes nodes, and whether their dictionaries' keys hold no NUL. The layout: "bplist00", the objects, the offset table (each object's
// offset), and a 32-byte trailer: 6 unused bytes, the offset size, the object reference size, then
// 8 bytes each (big-endian) the number of objects, the top object and the offset table's offset. An
// object starts with a marker byte: high nibble the kind (0xA array, 0xC set, 0xD dict), low nibble the
// count, 0xF when an integer object (0x1n, 2^n bytes) follows with the count; then the references (a
// dict's keys, then its values).
bool binaryNestingWithinBound(std::string_view bytes) {
  constexpr std::size_t kHeader = 8;
  constexpr std::size_t kTrailer = 32;
  if (bytes.size() < kHeader + kTrailer) return false;
  const std::size_t objectsEnd = bytes.size() - kTrailer;
  const std::size_t offsetSize = static_cast<unsigned char>(bytes[objectsEnd + 6]);
  const std::size_t refSize = static_cast<unsigned char>(bytes[objectsEnd + 7]);
  const std::uint64_t objectCount = bigEndian(bytes, objectsEnd + 8, 8);
  const std::uint64_t topObject = bigEndian(bytes, objectsEnd + 16, 8);
  const std::uint64_t tableOffset = bigEndian(bytes, objectsEnd + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
  if (objectCount == 0 || topObject >= objectCount) return false;
  if (tableOffset < kHeader || tableOffset > objectsEnd) return false;
  if (objectCount > (objectsEnd - tableOffset) / offsetSize) return false;

  // Object `index`'s references: where they start and how many (none for a leaf); false when its
  // offset or references lie outside the objects.
  struct Refs {
    bool container = false;
    std::size_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t keys = 0;  // a dictionary's: its first `keys` references are its keys
  };
  // Object `index`: where it starts (past its marker and count) and its kind and count; false when its
  // offset or count lies outside the objects.
  struct Object {
    unsigned kind = 0;
    std::size_t at = 0;
    std::uint64_t count = 0;
  };
  const auto object = [&](std::uint64_t index, Object* found) {
    const auto entry = static_cast<std::size_t>(tableOffset + index * offsetSize);
    const std::uint64_t offset = bigEndian(bytes, entry, offsetSize);
    if (offset < kHeader || offset >= objectsEnd) return false;
    auto at = static_cast<std::size_t>(offset);
    const unsigned marker = static_cast<unsigned char>(bytes[at++]);
    std::uint64_t count = marker & 0xF;
    const unsigned kind = marker >> 4;
    const bool counted = kind == 0x6 || kind == 0xA || kind == 0xC || kind == 0xD;
    if (counted && count == 0xF) {
      if (at >= objectsEnd) return false;
      const unsigned intMarker = static_cast<unsigned char>(bytes[at++]);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3) return false;
      const std::size_t intSize = std::size_t{1} << (intMarker & 0xF);
      if (intSize > objectsEnd - at) return false;
      count = bigEndian(bytes, at, intSize);
      at += intSize;
    }
    *found = Object{kind, at, count};
    return true;
  };
  const auto references = [&](std::uint64_t index, Refs* refs) {
    Object found;
    if (!object(index, &found)) return false;
    *refs = Refs{};
    if (found.kind != 0xA && found.kind != 0xC && found.kind != 0xD) return true;
    if (found.count > objectsEnd) return false;
    const std::uint64_t count = found.kind == 0xD ? found.count * 2 : found.count;
    if (count > (objectsEnd - found.at) / refSize) return false;
    *refs = Refs{true, found.at, count, found.kind == 0xD ? found.count : 0};
    return true;
  };
  // Whether object `index`, a dictionary's key, is one libplist can hand out: a key of UTF-16 units
  // (marker 0x6n) that holds a NUL is read with a length its own copy of the key then stops the program
  // on. Each key is looked at once.
  std::vector<std::uint8_t> keyChecked(static_cast<std::size_t>(objectCount), 0);
  const auto usableKey = [&](std::uint64_t index) {
    if (keyChecked[index] != 0) return true;
    keyChecked[index] = 1;
    Object found;
    if (!object(index, &found)) return false;
    if (found.kind != 0x6) return true;
    if (found.count > (objectsEnd - found.at) / 2) return false;
    for (std::uint64_t unit = 0; unit < found.count; ++unit) {
      if (bigEndian(bytes, found.at + static_cast<std::size_t>(unit * 2), 2) == 0) return false;
    }
    return true;
  };

  // A depth-first walk on an explicit stack of the open containers. What an explored object holds
  // (its nesting and unfolded size) is kept, so each is explored once however often it is referred to.
  struct Frame {
    std::uint64_t index;
    Refs refs;
    std::uint64_t next = 0;
    std::uint64_t height = 0;  // the deepest nesting below this container
    std::uint64_t nodes = 1;   // the nodes it unfolds to
  };
  enum : std::uint8_t { kUnseen, kOnPath, kExplored };
  const auto objects = static_cast<std::size_t>(objectCount);
  std::vector<std::uint8_t> state(objects, kUnseen);
  std::vector<std::uint64_t> heights(objects, 0);
  std::vector<std::uint64_t> sizes(objects, 1);
  std::vector<Frame> path;
  // Adds a finished child (`height` containers deep, `nodes` nodes) to the innermost open container.
  const auto add = [&](std::uint64_t height, std::uint64_t nodes) {
    Frame& parent = path.back();
    if (path.size() + height > kMaxNesting) return false;
    parent.height = std::max(parent.height, height);
    parent.nodes += nodes;
    return parent.nodes <= kMaxUnfoldedNodes;
  };

  Refs top;
  if (!references(topObject, &top)) return false;
  if (!top.container) return true;
  state[topObject] = kOnPath;
  path.push_back(Frame{topObject, top});
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.refs.count) {
      const std::uint64_t index = frame.index;
      state[index] = kExplored;
      heights[index] = frame.height + 1;
      sizes[index] = frame.nodes;
      path.pop_back();
      if (!path.empty() && !add(heights[index], sizes[index])) return false;
      continue;
    }
    const std::uint64_t child = bigEndian(bytes, frame.refs.first + static_cast<std::size_t>(frame.next * refSize), refSize);
    const bool key = frame.next < frame.refs.keys;
    ++frame.next;
    if (child >= objectCount || state[child] == kOnPath) return false;  // a reference to an ancestor
    if (key && !usableKey(child)) return false;
    if (state[child] == kExplored) {
      if (!add(heights[child], sizes[child])) return false;
      continue;
    }
    Refs refs;
    if (!references(child, &refs)) return false;
    if (!refs.container) {
      state[child] = kExplored;
      if (!add(0, 1)) return false;
      continue;
    }
    if (path.size() == kMaxNesting) return false;
    state[child] = kOnPath;
    path.push_back(Frame{child, refs});
  }
  return true;
}

// Whether libplist may be given `bytes`: it reads "bplist00" as binary and anything else as XML.
bool nestingWithinBound(std::string_view bytes) {
  if (startsWith(bytes, 0, "bplist00")) return binaryNestingWithinBound(bytes);
  return xmlNestingWithinBound(bytes);
}

// A dictionary's items in their order, each key as the program reads it.
struct DictItem {
  std::string key;
  plist_t value;
};
std::vector<DictItem> dictItems(plist_t dict) {
  std::vector<DictItem> items;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dict, &iter);
  if (iter == nullptr) return items;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter, &key, &value);
    if (value == nullptr) {
      std::free(key);
      break;
    }
    items.push_back(DictItem{key != nullptr ? key : "", value});
    std::free(key);
  }
  std::free(iter);
  return items;
}

std::string keyText(plist_t node) {
  char* value = nullptr;
  plist_get_key_val(node, &value);
  std::string out(value != nullptr ? value : "");
  std::free(value);
  return out;
}

// `text` as UTF-8, each byte that is not UTF-8 replaced by U+FFFD.
std::string asUtf8(std::string_view text) { return utf16ToUtf8(utf8ToUtf16(text)); }

// Where `node` stands below `root`: the keys and indices that lead to it, "/" between them.
std::string placeOf(plist_t node, plist_t root) {
  std::string place;
  for (plist_t parent = plist_get_parent(node); node != root && parent != nullptr;
       node = parent, parent = plist_get_parent(node)) {
    const std::string name = plist_get_node_type(parent) == PLIST_ARRAY
                                 ? std::to_string(plist_array_get_item_index(node))
                                 : keyText(plist_dict_item_get_key(node));
    place = place.empty() ? name : name + "/" + place;
  }
  return place;
}

struct NonUtf8Texts {
  std::size_t count = 0;
  std::string firstAt;  // where the first stands (placeOf), in UTF-8
  // The keys whose UTF-8 form another key of their dictionary has already: each is written with a
  // number after it.
  std::size_t numbered = 0;
  std::string firstNumberedAt;
};

// Calls `onDict` for each dictionary in `root` before its items are looked into, and `onString` for
// each string.
template <typename OnDict, typename OnString>
void forEachNode(plist_t root, OnDict&& onDict, OnString&& onString) {
  std::vector<plist_t> open{root};  // the nodes still to look at
  while (!open.empty()) {
    plist_t node = open.back();
    open.pop_back();
    switch (plist_get_node_type(node)) {
      case PLIST_ARRAY: {
        const std::uint32_t size = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < size; ++i) open.push_back(plist_array_get_item(node, i));
        break;
      }
      case PLIST_DICT:
        onDict(node);
        for (const DictItem& item : dictItems(node)) open.push_back(item.value);
        break;
      case PLIST_STRING:
        onString(node);
        break;
      default:
        break;
    }
  }
}

// The first of `key`, "<key> (2)", "<key> (3)", ... that is no key of `dict`.
std::string freeKey(plist_t dict, const std::string& key) {
  std::string candidate = key;
  for (std::size_t number = 2; plist_dict_get_item(dict, candidate.c_str()) != nullptr; ++number) {
    candidate = key + " (" + std::to_string(number) + ")";
  }
  return candidate;
}

// Replaces each string and key in `root` that is not UTF-8 by its UTF-8 form. A key whose UTF-8 form
// is already a key of its dictionary (one that was UTF-8, or one replaced before it in the
// dictionary's order) takes the first free of that form with " (2)", " (3)", ... after it, so that no
// item is lost and the same list is always written the same. A string that holds a NUL becomes the
// text before it (what the program reads of it and libplist writes): libplist's copy of such a string
// keeps a length longer than what it copies.
void replaceNonUtf8Texts(plist_t root, NonUtf8Texts* replaced) {
  // Where the first stands is taken at once: a string's node may be moved with its item later.
  const auto placeText = [&](plist_t node) {
    return node == root ? std::string("the top") : asUtf8(placeOf(node, root));
  };
  const auto note = [&](plist_t node) {
    if (replaced->count++ == 0) replaced->firstAt = placeText(node);
  };
  // The strings first, so that a dictionary item moved to its key's UTF-8 form is copied whole.
  forEachNode(
      root, [](plist_t) {},
      [&](plist_t node) {
        std::uint64_t length = 0;
        const char* value = plist_get_string_ptr(node, &length);
        const std::optional<std::string> text = plistString(node);
        if (value == nullptr || !text) return;
        const bool utf8 = isValidUtf8(*text);
        if (utf8 && text->size() == length) return;
        plist_set_string_val(node, utf8 ? text->c_str() : asUtf8(*text).c_str());
        if (!utf8) note(node);
      });
  forEachNode(
      root,
      [&](plist_t dict) {
        for (const DictItem& item : dictItems(dict)) {
          if (isValidUtf8(item.key)) continue;
          plist_t value = plist_copy(item.value);
          plist_dict_remove_item(dict, item.key.c_str());
          const std::string utf8 = asUtf8(item.key);
          const std::string key = freeKey(dict, utf8);
          plist_dict_set_item(dict, key.c_str(), value);
          const plist_t moved = plist_dict_get_item(dict, key.c_str());
          note(moved);
          if (key != utf8 && replaced->numbered++ == 0) replaced->firstNumberedAt = placeText(moved);
        }
      },
      [](plist_t) {});
}

// The length of the binary form libplist writes of `node`; 0 when it writes none.
std::size_t binaryLength(plist_t node) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  if (bytes == nullptr) return 0;
  plist_to_bin_free(bytes);
  return length;
}

}  // namespace

PlistPtr parsePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  if (!nestingWithinBound(bytes)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  return PlistPtr(root);
}

PlistPtr readPropertyListFile(const std::filesystem::path& file, const LocalFileOptions& options, plist_type kind,
                              const std::string& kindName, LocalFileProblem* problem) {
  std::optional<std::string> bytes = readLocalFile(file.string(), options, problem);
  if (!bytes) return nullptr;
  PlistPtr root = parsePropertyList(*bytes);
  if (!root || plist_get_node_type(root.get()) != kind) {
    if (problem != nullptr) {
      const std::string reason = root ? "is not " + kindName : "is not a property list";
      *problem = LocalFileProblem{false, file.string() + " " + reason, reason};
    }
    return nullptr;
  }
  // A store writes back what it read, and never a file longer than it reads.
  if (std::optional<std::string> reason = longerWrittenOut(root.get(), options.maxBytes)) {
    if (problem != nullptr) *problem = LocalFileProblem{false, file.string() + " " + *reason, *reason};
    return nullptr;
  }
  return root;
}

std::optional<std::string> longerWrittenOut(plist_t node, std::size_t maxBytes) {
  const std::size_t written = binaryLength(node);
  if (written <= maxBytes) return std::nullopt;
  return "would be longer than " + byteCountText(maxBytes) + " written out (" + std::to_string(written) + " bytes)";
}

std::optional<std::string> binaryPropertyList(plist_t node) {
  if (node == nullptr) return std::nullopt;
  NonUtf8Texts replaced;
  replaceNonUtf8Texts(node, &replaced);
  if (replaced.count > 0) {
    std::string numbered;
    if (replaced.numbered > 0) {
      numbered = "; " + std::to_string(replaced.numbered) +
                 (replaced.numbered == 1 ? " key that this made the same as another is"
                                         : " keys that this made the same as others are") +
                 " written with a number after " + (replaced.numbered == 1 ? "it" : "them") + " (the first at " +
                 replaced.firstNumberedAt + ")";
    }
    writeProgramLine("property list: " + std::to_string(replaced.count) +
                     (replaced.count == 1 ? " text that is not UTF-8 is" : " texts that are not UTF-8 are") +
                     " written with U+FFFD for each byte that is not (the first at " + replaced.firstAt + ")" +
                     numbered);
  }
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  if (bytes == nullptr) return std::nullopt;
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  // What is written must read back as it is held: a form libplist would read otherwise is not written.
  const PlistPtr readBack = parsePropertyList(out);
  if (!readBack || !samePropertyList(node, readBack.get())) return std::nullopt;
  return out;
}

bool samePropertyList(plist_t left, plist_t right) {
  std::vector<std::pair<plist_t, plist_t>> pending{{left, right}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a == nullptr || b == nullptr) {
      if (a != b) return false;
      continue;
    }
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b)) return false;
    switch (type) {
      case PLIST_BOOLEAN: {
        std::uint8_t x = 0, y = 0;
        plist_get_bool_val(a, &x);
        plist_get_bool_val(b, &y);
        if ((x != 0) != (y != 0)) return false;
        break;
      }
      case PLIST_UINT:
      case PLIST_UID: {
        std::uint64_t x = 0, y = 0;
        (type == PLIST_UINT ? plist_get_uint_val : plist_get_uid_val)(a, &x);
        (type == PLIST_UINT ? plist_get_uint_val : plist_get_uid_val)(b, &y);
        if (x != y) return false;
        break;
      }
      case PLIST_REAL: {
        double x = 0, y = 0;
        plist_get_real_val(a, &x);
        plist_get_real_val(b, &y);
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
        break;
      }
      case PLIST_DATE: {
        std::int32_t xs = 0, xu = 0, ys = 0, yu = 0;
        plist_get_date_val(a, &xs, &xu);
        plist_get_date_val(b, &ys, &yu);
        if (xs != ys || xu != yu) return false;
        break;
      }
      case PLIST_STRING:
        if (plistString(a) != plistString(b)) return false;
        break;
      case PLIST_DATA:
        if (plistData(a) != plistData(b)) return false;
        break;
      case PLIST_ARRAY: {
        const std::uint32_t size = plist_array_get_size(a);
        if (size != plist_array_get_size(b)) return false;
        for (std::uint32_t i = 0; i < size; ++i) {
          pending.emplace_back(plist_array_get_item(a, i), plist_array_get_item(b, i));
        }
        break;
      }
      case PLIST_DICT: {
        const std::vector<DictItem> x = dictItems(a);
        const std::vector<DictItem> y = dictItems(b);
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
          if (x[i].key != y[i].key) return false;
          pending.emplace_back(x[i].value, y[i].value);
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

std::optional<std::string> plistString(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  // A binary list's string may hold a NUL, which libplist's copy of the value stops the program on, and
  // which its writer ends the string at: the text is what comes before it.
  std::uint64_t length = 0;
  const char* value = plist_get_string_ptr(node, &length);
  if (value == nullptr) return std::nullopt;
  return std::string(value, ::strnlen(value, static_cast<std::size_t>(length)));
}

std::optional<std::string> plistData(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
  char* value = nullptr;
  std::uint64_t length = 0;
  plist_get_data_val(node, &value, &length);
  std::string out(value != nullptr ? value : "", value != nullptr ? length : 0);
  std::free(value);
  return out;
}

}  // namespace farview::device

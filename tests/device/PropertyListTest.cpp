#include "device/store/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/store/DataFolder.h"
#include "device/store/UserDefaults.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TextChecks.h"

namespace farview::device {
namespace {

std::string repeat(const std::string& part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

const std::string kAppleDeclaration =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

std::string nestedXml(std::size_t depth, const std::string& declaration = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + declaration + "<plist version=\"1.0\">" +
         repeat("<array>", depth) + "<string>x</string>" + repeat("</array>", depth) + "</plist>\n";
}

// A list `depth` deep after the declaration "<!DOCTYPE plist <inside>>", and a comment after the list
// that holds "]>" and "-->", where a reader that took the declaration or a comment to run on would find
// their end. libplist reads the whole depth.
std::string behindDeclaration(const std::string& inside, std::size_t depth) {
  std::string bytes = nestedXml(depth, "<!DOCTYPE plist " + inside + ">") + "<!-- ]> -->\n";
  EXPECT_LT(bytes.size(), std::size_t{1} << 20);  // within the stores' bound on a file
  return bytes;
}

// A binary list written by Python's plistlib: `depth` arrays, one inside the other.
std::string nestedBinaryFromPython(std::size_t depth) {
  const test::ProcessResult result = test::runPython(
      "import plistlib, sys\n"
      "value = 'x'\n"
      "for _ in range(int(sys.argv[1])): value = [value]\n"
      "sys.stdout.buffer.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))\n",
      {std::to_string(depth)});
  EXPECT_EQ(0, result.status);
  return result.output;
}

void putBigEndian(std::string* out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = size; i-- > 0;) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A binary list made by hand: object i is an array of `fanOut` references to object i + 1, the last
// object is an empty array, or, with `lastRefersTo`, an array holding a reference to that object.
std::string binaryChain(std::size_t depth, std::size_t fanOut = 1, std::int64_t lastRefersTo = -1) {
  const std::size_t refSize = depth > 0xFFFF ? 4 : 2;
  const std::size_t offsetSize = 4;
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < depth; ++i) {
    offsets.push_back(out.size());
    if (i + 1 < depth) {
      out.push_back(static_cast<char>(0xA0 | fanOut));
      for (std::size_t k = 0; k < fanOut; ++k) putBigEndian(&out, i + 1, refSize);
    } else if (lastRefersTo >= 0) {
      out.push_back(static_cast<char>(0xA1));
      putBigEndian(&out, static_cast<std::uint64_t>(lastRefersTo), refSize);
    } else {
      out.push_back(static_cast<char>(0xA0));
    }
  }
  const std::size_t table = out.size();
  for (std::size_t offset : offsets) putBigEndian(&out, offset, offsetSize);
  out.append(6, '\0');
  out.push_back(static_cast<char>(offsetSize));
  out.push_back(static_cast<char>(refSize));
  putBigEndian(&out, depth, 8);
  putBigEndian(&out, 0, 8);
  putBigEndian(&out, table, 8);
  return out;
}

// The trailer of a binary list, rewritten: `field` is its byte offset within the 32 bytes.
std::string withTrailerField(std::string bytes, std::size_t field, std::uint64_t value, std::size_t size) {
  std::string encoded;
  putBigEndian(&encoded, value, size);
  bytes.replace(bytes.size() - 32 + field, size, encoded);
  return bytes;
}

// A binary list by hand of these objects, each given whole (marker and all), the first the top object;
// one-byte offsets and references.
std::string binaryObjects(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::size_t table = out.size();
  for (std::size_t offset : offsets) putBigEndian(&out, offset, 1);
  out.append(6, '\0');
  out.push_back('\x01');
  out.push_back('\x01');
  putBigEndian(&out, objects.size(), 8);
  putBigEndian(&out, 0, 8);
  putBigEndian(&out, table, 8);
  return out;
}

// A dictionary of one key and one string marked ASCII (marker 0x5n) that holds `text` as it is.
std::string binaryDictOfAsciiString(const std::string& key, const std::string& text) {
  return binaryObjects({"\xD1\x01\x02", static_cast<char>(0x50 | key.size()) + key,
                        static_cast<char>(0x50 | text.size()) + text});
}

TEST(PropertyList, NestingWithinTheBoundIsReadAndDeeperOrBrokenGraphsAreRefused) {
  const std::string chain = binaryChain(10);
  ASSERT_NE(nullptr, parsePropertyList(chain));  // the hand-made list is sound before it is damaged
  const std::size_t table = chain.size() - 32 - 10 * 4;
  std::string pastTheEnd = chain;
  pastTheEnd[table + 4 * 5 + 2] = '\x7F';  // object 5's offset points past the buffer
  std::string countPastTheEnd = chain;
  countPastTheEnd[chain.find('\xA0')] = '\xAF';  // the empty array claims a count that does not follow

  const struct {
    const char* what;
    std::string bytes;
    bool read;
  } cases[] = {
      {"XML 512 deep", nestedXml(512), true},
      {"XML 513 deep", nestedXml(513), false},
      {"XML 100,000 deep", nestedXml(100000), false},
      {"XML 600 deep, whose comment seems to close the arrays",
       "<plist>" + repeat("<array>", 300) + "<!--" + repeat("</array>", 300) + "-->" + repeat("<array>", 300) +
           repeat("</array>", 600) + "</plist>",
       false},
      {"XML 69,000 deep behind a declaration whose brackets seem to stay open", behindDeclaration("[ [ ]", 69000),
       false},
      {"XML 600 deep behind a declaration with a quoted bracket", behindDeclaration("PUBLIC \"[\" ", 600), false},
      {"XML 600 deep behind a declaration whose quoted '>' seems to start a comment",
       behindDeclaration("PUBLIC \"><!--\" \"x\"", 600), false},
      {"XML whose declaration has an internal subset",
       "<!DOCTYPE plist [ <!ENTITY e \"x\"> ]>\n<plist><array/></plist>", false},
      {"XML with Apple's declaration", nestedXml(3, kAppleDeclaration), true},
      {"XML with empty containers, comments and escaped text",
       "<?xml version=\"1.0\"?>\n" + kAppleDeclaration + "\n<plist><dict><key>a</key><array/>"
       "<key>b</key><dict /><!-- </dict></dict> --><key>c</key><string><![CDATA[</dict><array>]]></string>"
       "<key attr=\"</dict>\">d</key><array><true/></array></dict></plist>",
       true},
      {"XML closing a dict as an array", "<plist><dict></array></plist>", false},
      {"XML left open", "<plist><array><!-- ", false},
      {"binary 512 deep from plistlib", nestedBinaryFromPython(512), true},
      {"binary 513 deep from plistlib", nestedBinaryFromPython(513), false},
      {"binary 512 deep by hand", binaryChain(512), true},
      {"binary 100,000 deep", binaryChain(100000), false},
      {"binary whose last array holds the first", binaryChain(10, 1, 0), false},
      {"binary array holding itself", binaryChain(1, 1, 0), false},
      {"binary sharing an object across two references", binaryChain(12, 2), true},
      {"binary unfolding to 2^60 nodes", binaryChain(60, 2), false},
      {"binary reference to a missing object", binaryChain(10, 1, 10), false},
      {"binary offset past the buffer", pastTheEnd, false},
      {"binary count past the buffer", countPastTheEnd, false},
      {"binary offset table past the buffer", withTrailerField(chain, 24, chain.size(), 8), false},
      {"binary too many objects for its table", withTrailerField(chain, 8, std::uint64_t{1} << 61, 8), false},
      {"binary top object missing", withTrailerField(chain, 16, 10, 8), false},
      {"binary offset size of zero", withTrailerField(chain, 6, 0, 1), false},
      {"binary trailer alone", std::string("bplist00") + std::string(20, '\0'), false},
      // libplist stops the program when it hands out such a key.
      {"binary dictionary whose UTF-16 key holds a NUL",
       binaryObjects({"\xD1\x01\x02", std::string("\x62\x00k\x00\x00", 5), "\x51v"}), false},
      {"binary dictionary with a UTF-16 key", binaryObjects({"\xD1\x01\x02", std::string("\x62\x00k\x00\xE9", 5), "\x51v"}),
       true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    EXPECT_EQ(item.read, parsePropertyList(item.bytes) != nullptr);
  }
}

TEST(PropertyList, TheBundlesListsAreRead) {
  const std::filesystem::path resources = std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources";
  std::size_t lists = 0;
  for (const auto& entry : std::filesystem::directory_iterator(resources)) {
    if (entry.path().extension() != ".plist") continue;
    SCOPED_TRACE(entry.path().string());
    ++lists;
    const PlistPtr root = parsePropertyList(test::fileBytes(entry.path()).value_or(""));
    ASSERT_NE(nullptr, root);
    // Its binary form, as the stores write, is read too.
    const std::optional<std::string> binary = binaryPropertyList(root.get());
    ASSERT_TRUE(binary);
    EXPECT_NE(nullptr, parsePropertyList(*binary));
  }
  EXPECT_GE(lists, 2u);
}

// What the stores write is read back whole: non-ASCII keys and strings (UTF-16 in the binary form),
// data, numbers of every width, nested containers and one node referred to twice.
TEST(PropertyList, WhatTheStoresWriteIsReadBack) {
  PlistPtr root(plist_new_dict());
  plist_dict_set_item(root.get(), "UID[bröker.example]", plist_new_string("ü-123 ✓ 日本"));
  plist_dict_set_item(root.get(), "password", plist_new_string("pässwörd€"));
  plist_dict_set_item(root.get(), "blob", plist_new_data("\0\x01\xFF", 3));
  plist_dict_set_item(root.get(), "big", plist_new_uint(0xFFFFFFFFFFull));
  plist_dict_set_item(root.get(), "flag", plist_new_bool(1));
  plist_dict_set_item(root.get(), "real", plist_new_real(1.5));
  plist_t items = plist_new_array();
  for (int i = 0; i < 300; ++i) plist_array_append_item(items, plist_new_string("same"));
  plist_t inner = plist_new_dict();
  plist_dict_set_item(inner, "items", items);
  plist_dict_set_item(root.get(), "inner", inner);
  const std::optional<std::string> binary = binaryPropertyList(root.get());
  ASSERT_TRUE(binary);
  const PlistPtr read = parsePropertyList(*binary);
  ASSERT_NE(nullptr, read);
  for (const char* key : {"UID[bröker.example]", "password", "blob", "big", "flag", "real"}) {
    SCOPED_TRACE(key);
    plist_t node = plist_dict_get_item(read.get(), key);
    ASSERT_NE(nullptr, node);
    EXPECT_TRUE(plist_compare_node_value(plist_dict_get_item(root.get(), key), node));
  }
  EXPECT_EQ("pässwörd€", plistString(plist_dict_get_item(read.get(), "password")).value_or(""));
  plist_t readItems = plist_dict_get_item(plist_dict_get_item(read.get(), "inner"), "items");
  ASSERT_NE(nullptr, readItems);
  EXPECT_EQ(300u, plist_array_get_size(readItems));
  EXPECT_EQ("same", plistString(plist_array_get_item(readItems, 299)).value_or(""));
}

PlistPtr fromXml(const std::string& inside) {
  return parsePropertyList("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + inside + "</plist>");
}

// A dictionary of text items.
PlistPtr textDict(std::initializer_list<std::pair<const char*, const char*>> items) {
  PlistPtr dict(plist_new_dict());
  for (const auto& [key, text] : items) plist_dict_set_item(dict.get(), key, plist_new_string(text));
  return dict;
}

// libplist writes a text that is not UTF-8 in a form that reads back changed ("a\xFF" as "a") or not at
// all (a lone "\xC3" makes the whole list unreadable). Such a text, whether read from a file or set by
// the program, is written with U+FFFD for each byte that is not UTF-8, in the list the program holds
// too, with one line; the rest of the list is written as it is. A key this makes the same as another
// key of its dictionary is written with a number after it, which the line names. A string read with a
// NUL in it is the text before the NUL, as libplist writes it.
const std::string kOneText = "1 text that is not UTF-8 is written with U+FFFD for each byte that is not (the first at ";
const std::string kOneNumbered =
    "; 1 key that this made the same as another is written with a number after it (the first at ";

TEST(PropertyList, TextsThatAreNotUtf8AreWrittenWithReplacementCharactersAndReadBackTheSame) {
  PlistPtr nested = textDict({{"s", "a\xFF"}});
  PlistPtr keyOverNested(plist_new_dict());
  plist_dict_set_item(keyOverNested.get(), "k\xFF", plist_copy(nested.get()));
  PlistPtr nestedWritten(plist_new_dict());
  plist_dict_set_item(nestedWritten.get(), "k\uFFFD", textDict({{"s", "a\uFFFD"}}).release());
  PlistPtr numberedTaken(plist_new_dict());
  plist_dict_set_item(numberedTaken.get(), "d",
                      textDict({{"k\uFFFD", "1"}, {"k\uFFFD (2)", "2"}, {"k\xFF", "3"}, {"k\xC3", "4"}}).release());
  PlistPtr numberedWritten(plist_new_dict());
  plist_dict_set_item(numberedWritten.get(), "d",
                      textDict({{"k\uFFFD", "1"}, {"k\uFFFD (2)", "2"}, {"k\uFFFD (3)", "3"}, {"k\uFFFD (4)", "4"}})
                          .release());

  const struct {
    const char* what;
    PlistPtr list;
    PlistPtr written;
    std::string line;  // what the one line says, after "property list: "; none when empty
  } cases[] = {
      {"a binary string marked ASCII holding a byte above 127", parsePropertyList(binaryDictOfAsciiString("s", "a\xFF")),
       textDict({{"s", "a\uFFFD"}}), kOneText + "s)"},
      // libplist stops the program when it copies such a string; its writer ends the string at the NUL.
      {"a binary string holding a NUL, read as the text before it",
       parsePropertyList(binaryDictOfAsciiString("s", std::string("a\0b", 3))), textDict({{"s", "a"}}), ""},
      {"\"a\\xFF\" set by the program", textDict({{"kept", "1.0"}, {"s", "a\xFF"}}),
       textDict({{"kept", "1.0"}, {"s", "a\uFFFD"}}), kOneText + "s)"},
      {"a lone \"\\xC3\" set by the program", textDict({{"kept", "1.0"}, {"s", "\xC3"}}),
       textDict({{"kept", "1.0"}, {"s", "\uFFFD"}}), kOneText + "s)"},
      {"a lone \"\\xC3\" read from XML", fromXml("<array><string>ok</string><string>\xC3</string></array>"),
       fromXml("<array><string>ok</string><string>\xEF\xBF\xBD</string></array>"), kOneText + "1)"},
      {"a surrogate and an overlong form", textDict({{"s", "\xED\xA0\x80/\xC0\xAF"}}),
       textDict({{"s", "\uFFFD\uFFFD\uFFFD/\uFFFD\uFFFD"}}), kOneText + "s)"},
      {"a key", textDict({{"k\xFF", "v"}, {"kept", "1.0"}}), textDict({{"kept", "1.0"}, {"k\uFFFD", "v"}}),
       kOneText + "k\uFFFD)"},
      // The item moves to its key's UTF-8 form after the string in it was replaced.
      {"a key over a string that is not UTF-8", std::move(keyOverNested), std::move(nestedWritten),
       "2 texts that are not UTF-8 are written with U+FFFD for each byte that is not (the first at k\uFFFD/s)"},
      // libplist's copy of a string with a NUL keeps the longer length, and its writer then reads past
      // the copy.
      {"a key over a string of UTF-16 units holding a NUL",
       parsePropertyList(binaryObjects({"\xD1\x01\x02", "\x52\xFFs", std::string("\x62\x00" "a\x00\x00", 5)})),
       textDict({{"\uFFFDs", "a"}}), kOneText + "\uFFFDs)"},
      // A key whose UTF-8 form its dictionary has already takes the first free one with a number after
      // it, in the dictionary's order: no item is lost.
      {"a key whose UTF-8 form is taken", textDict({{"k\uFFFD", "first"}, {"k\xFF", "second"}}),
       textDict({{"k\uFFFD", "first"}, {"k\uFFFD (2)", "second"}}),
       kOneText + "k\uFFFD (2))" + kOneNumbered + "k\uFFFD (2))"},
      {"two keys that differ only in bytes that are not UTF-8", textDict({{"k\xFF", "first"}, {"k\xFE", "second"}}),
       textDict({{"k\uFFFD", "first"}, {"k\uFFFD (2)", "second"}}),
       "2 texts that are not UTF-8 are written with U+FFFD for each byte that is not (the first at k\uFFFD)" +
           kOneNumbered + "k\uFFFD (2))"},
      {"numbered forms taken too, in a nested dictionary", std::move(numberedTaken), std::move(numberedWritten),
       "2 texts that are not UTF-8 are written with U+FFFD for each byte that is not (the first at d/k\uFFFD (3)); "
       "2 keys that this made the same as others are written with a number after them (the first at d/k\uFFFD (3))"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    ASSERT_NE(nullptr, item.list);
    ::testing::internal::CaptureStderr();
    const std::optional<std::string> binary = binaryPropertyList(item.list.get());
    const std::optional<std::string> again = binaryPropertyList(item.list.get());
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(binary);
    const PlistPtr read = parsePropertyList(*binary);
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(samePropertyList(item.written.get(), read.get()));
    EXPECT_TRUE(samePropertyList(item.written.get(), item.list.get()));  // what the program holds
    EXPECT_EQ(binary, again);
    // One line, at the first write only.
    EXPECT_EQ(item.line.empty() ? 0u : 1u, test::count(log, "property list: ")) << log;
    if (!item.line.empty()) {
      EXPECT_EQ(1u, test::count(log, "property list: " + item.line + "\n")) << log;
    }
  }
}

// A list the program built deeper than a read takes is not written: the file it would replace is kept,
// where the next start would set the new one aside as damaged.
TEST(PropertyList, AListNestedDeeperThanAReadTakesIsNotWritten) {
  for (const std::size_t depth : {512u, 513u}) {
    SCOPED_TRACE(depth);
    PlistPtr root(plist_new_array());
    plist_t inner = root.get();
    for (std::size_t level = 1; level < depth; ++level) {
      plist_t next = plist_new_array();
      plist_array_append_item(inner, next);
      inner = next;
    }
    EXPECT_EQ(depth <= 512, binaryPropertyList(root.get()).has_value());
  }
}

// The user defaults that hold a text that is not UTF-8 are read back whole: their file is not set aside
// as damaged, and what else they keep is not lost.
TEST(PropertyList, UserDefaultsHoldingATextThatIsNotUtf8AreReadBackWhole) {
  const test::ScratchDir folder;
  const std::filesystem::path file = folder.path() / "defaults.plist";
  {
    UserDefaults defaults(file);
    defaults.setString("LastSettingsAppVersion", "3.1");
    defaults.setString("name", "\xC3");
    ASSERT_TRUE(defaults.synchronize());
  }
  ::testing::internal::CaptureStderr();
  UserDefaults again(file);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("3.1", again.stringForKey("LastSettingsAppVersion").value_or(""));
  EXPECT_EQ("\uFFFD", again.stringForKey("name").value_or(""));
  EXPECT_TRUE(test::setAside(file).empty()) << log;
}

// The comparison the stores' writes are checked with looks into every container, which libplist's own
// comparison of nodes does not.
TEST(PropertyList, ListsAreTheSameOnlyWhenEveryItemIs) {
  const struct {
    const char* what;
    std::string left;
    std::string right;
    bool same;
  } cases[] = {
      {"the same list", "<dict><key>a</key><array><integer>1</integer><real>nan</real><data>AAE=</data></array></dict>",
       "<dict><key>a</key><array><integer>1</integer><real>nan</real><data>AAE=</data></array></dict>", true},
      {"arrays that differ in their last item", "<array><integer>1</integer><integer>2</integer></array>",
       "<array><integer>1</integer><integer>3</integer></array>", false},
      {"an array one item longer", "<array><string>a</string></array>",
       "<array><string>a</string><string>a</string></array>", false},
      {"dictionaries that differ deep inside", "<dict><key>a</key><array><dict><key>b</key><true/></dict></array></dict>",
       "<dict><key>a</key><array><dict><key>b</key><false/></dict></array></dict>", false},
      {"dictionaries that differ in a key", "<dict><key>a</key><string>x</string></dict>",
       "<dict><key>b</key><string>x</string></dict>", false},
      {"data that differs", "<data>AAE=</data>", "<data>AAI=</data>", false},
      {"a string and data of the same bytes", "<string>ab</string>", "<data>YWI=</data>", false},
      {"a string and its own text with one byte more", "<string>ab</string>", "<string>abc</string>", false},
      {"reals that differ in their last bit", "<real>0.1</real>", "<real>0.10000000000000002</real>", false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    const PlistPtr left = fromXml(item.left);
    const PlistPtr right = fromXml(item.right);
    ASSERT_NE(nullptr, left);
    ASSERT_NE(nullptr, right);
    EXPECT_EQ(item.same, samePropertyList(left.get(), right.get()));
    EXPECT_EQ(item.same, samePropertyList(right.get(), left.get()));
  }
}

}  // namespace
}  // namespace farview::device

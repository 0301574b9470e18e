#include "device/store/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TextChecks.h"
#include "tests/support/RunProcess.h"

namespace farview::device {
namespace {

std::string repeat(const std::string& part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

std::string nestedXml(std::size_t depth) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + repeat("<array>", depth) +
         "<string>x</string>" + repeat("</array>", depth) + "</plist>\n";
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
      {"XML with empty containers, comments and escaped text",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [ <!ENTITY e \"<dict>\"> ]>\n<plist><dict><key>a</key><array/>"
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

}  // namespace
}  // namespace farview::device

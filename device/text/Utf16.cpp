/*
 * Converts text between UTF-8 and UTF-16 and moves through UTF-16 text one whole character at a
 * time. utf8ToUtf16 decodes one UTF-8 sequence at a time and passes each code point to append,
 * which splits a value above U+FFFF into a surrogate pair. utf16ToUtf8 joins pairs back together
 * and encodes each code point in one to four bytes. The three index helpers share isHigh and
 * isLow, so a cursor never lands between the two halves of a pair.
 */
#include "device/text/Utf16.h"

namespace farview::device {
namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The value is offset by 0x10000, its top 10 bits go into the high half and its low 10 bits into
// the low half. For example, 0x10437 becomes 0x0437, which gives 0xD801 and 0xDC37.
void append(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte sets the number of continuation bytes. A stray continuation byte, or a byte
    // from 0xF8 up, gives -1.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + extra < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (n & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values above U+10FFFF and surrogates are refused. For example, C0 80 decodes
    // to 0, which is below the two-byte minimum of 0x80.
    if (ok && (c < kMinimum[extra > 0 ? extra : 0] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    // A bad sequence emits one U+FFFD and skips only its first byte. So C0 80 yields two
    // replacement characters, the second one for the lone 80.
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    append(out, c);
    i += extra + 1;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
      // For example, D800 followed by DC00 joins to 0x10000 + 0 + 0 = 0x10000.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (isHigh(text[i]) || isLow(text[i])) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::size_t utf16LengthBefore(std::u16string_view text, std::size_t index) {
  if (index == 0 || index > text.size()) return 0;
  // The step back covers two units only when both halves of a pair are present. A lone low
  // surrogate counts as one unit.
  if (index >= 2 && isLow(text[index - 1]) && isHigh(text[index - 2])) return 2;
  return 1;
}

std::size_t utf16LengthAfter(std::u16string_view text, std::size_t index) {
  if (index >= text.size()) return 0;
  if (index + 1 < text.size() && isHigh(text[index]) && isLow(text[index + 1])) return 2;
  return 1;
}

std::optional<char32_t> utf16CharacterAt(std::u16string_view text, std::size_t index) {
  const std::size_t length = utf16LengthAfter(text, index);
  if (length == 2) return 0x10000 + ((char32_t(text[index]) - 0xD800) << 10) + (char32_t(text[index + 1]) - 0xDC00);
  // After a length of 1, a surrogate at this index is unpaired, so no code point is returned.
  if (length == 0 || isHigh(text[index]) || isLow(text[index])) return std::nullopt;
  return text[index];
}

}  // namespace farview::device

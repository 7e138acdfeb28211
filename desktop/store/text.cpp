#include "desktop/store/text.h"

#include <limits>

#include <unicode/uchar.h>

namespace lumen::desktop::text {
char32_t next_scalar(std::string_view bytes, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  ++pos;
  if (lead < 0x80) return lead;

  // The range allowed for the second byte narrows for E0, ED, F0 and F4 (no overlong forms, no
  // surrogates, nothing above U+10FFFF); later bytes are always 80..BF. A byte outside its range ends
  // the maximal subpart without being part of it.
  int extra = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (pos >= bytes.size()) return kReplacement;
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < low || byte > high) return kReplacement;
    value = (value << 6) | (byte & 0x3F);
    ++pos;
    low = 0x80;
    high = 0xBF;
  }
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(bytes, pos);
    // A well-formed sequence is copied as it stands; only the replacement is re-encoded.
    if (c == kReplacement && !(pos - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
      append_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(start, pos - start));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (next_scalar(bytes, pos) == kReplacement && bytes.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_end(std::string_view text) {
  std::size_t keep = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(next_scalar(text, pos))) keep = pos;
  }
  return text.substr(0, keep);
}

std::string_view trim(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_scalar(text, next))) break;
    pos = next;
  }
  return trim_end(text.substr(pos));
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_scalar(text, pos);
  return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < count && pos < text.size(); ++k) next_scalar(text, pos);
  return text.substr(0, pos);
}

std::uint32_t word_count(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    // Most script text is ASCII: decide those bytes without decoding.
    const auto byte = static_cast<unsigned char>(text[pos]);
    const bool white = byte < 0x80 ? (++pos, byte == ' ' || (byte >= 0x09 && byte <= 0x0D))
                                   : is_white_space(next_scalar(text, pos));
    if (!white && !in_word) ++words;
    in_word = !white;
  }
  constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(words < cap ? words : cap);
}

}  // namespace lumen::desktop::text

/*
 * Walks UTF-8 text one sequence at a time through utf8::decode and builds lossy decoding, trimming
 * and counting on that walk. Each step moves a position by the length of the decoded sequence, so
 * malformed bytes count as replacement characters and do not end the walk; only is_valid_utf8
 * stops at them. The trimming functions and first_scalars return views into the caller's bytes,
 * which must outlive the result.
 */
#include "desktop/store/text.h"

#include <limits>

#include <unicode/uchar.h>

#include "common/utf8.h"

namespace lumen::desktop::text {
char32_t next_scalar(std::string_view bytes, std::size_t& pos) {
  const auto sequence = utf8::decode(bytes, pos);
  pos += sequence.length;
  return sequence.valid ? sequence.scalar : kReplacement;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: U+FFFD takes three bytes, so a stray single byte makes the output longer
  // than the input.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto sequence = utf8::decode(bytes, pos);
    // A well-formed sequence is copied as it stands; only the replacement is encoded.
    if (sequence.valid) {
      out.append(bytes.substr(pos, sequence.length));
    } else {
      utf8::append(out, kReplacement);
    }
    pos += sequence.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto sequence = utf8::decode(bytes, pos);
    if (!sequence.valid) return false;
    pos += sequence.length;
  }
  return true;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

// Scans forward and remembers the end of the last character that is not white: "a b  " moves keep
// to 1, then 3, giving "a b". All-white text leaves keep at 0.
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
    // A trial position, so that pos still stands before the first non-white character when the
    // loop breaks.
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
    // Both branches must advance pos: the comma expression by one byte, next_scalar by the whole
    // sequence.
    const bool white = byte < 0x80 ? (++pos, byte == ' ' || (byte >= 0x09 && byte <= 0x0D))
                                   : is_white_space(next_scalar(text, pos));
    if (!white && !in_word) ++words;
    in_word = !white;
  }
  constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(words < cap ? words : cap);
}

}  // namespace lumen::desktop::text

// UTF-8 one sequence at a time, as the Unicode Standard defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF. The strict JSON reader and the lossy decoding of imported text both build on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumen::utf8 {

struct Sequence {
  char32_t scalar = 0;  // the value, when the sequence is valid
  // The bytes of the sequence, or, when it is not valid, of its maximal subpart (at least one byte):
  // the longest start of a valid sequence there, which is what one U+FFFD replaces.
  std::size_t length = 0;
  bool valid = false;
};

// The sequence that starts at `pos`, which must be < bytes.size().
Sequence decode(std::string_view bytes, std::size_t pos);

// How many bytes a sequence that starts with `lead` has (1 to 4), or 0 when no sequence starts with it.
std::size_t sequence_length(unsigned char lead);

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Appends `scalar`, a Unicode scalar value, encoded.
void append(std::string& out, char32_t scalar);

}  // namespace lumen::utf8

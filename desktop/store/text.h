// Text helpers of the script library: UTF-8 decoding that never fails (each maximal invalid subpart
// becomes one U+FFFD, as the Unicode Standard recommends), the Unicode White_Space property (from
// ICU), trimming, and counting characters (Unicode scalar values) and words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumen::desktop::text {

inline constexpr char32_t kReplacement = U'\uFFFD';

// Decodes the scalar value that starts at `pos` and moves `pos` past it. An ill-formed sequence
// yields U+FFFD and moves past its maximal subpart (at least one byte). `pos` must be < size.
char32_t next_scalar(std::string_view bytes, std::size_t& pos);

// The bytes as UTF-8, with U+FFFD in place of every maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t scalar);

std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// Characters counted as Unicode scalar values (a character outside the BMP counts once).
std::size_t scalar_count(std::string_view text);
// The first `count` characters of `text` (all of it when it has fewer).
std::string_view first_scalars(std::string_view text, std::size_t count);

// Maximal runs of characters that are not white space, capped at 4,294,967,295.
std::uint32_t word_count(std::string_view text);

}  // namespace lumen::desktop::text

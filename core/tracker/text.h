// The text rules shared by the script and the transcript: what breaks words, what a word keeps, and how
// it is normalised, so that both sides give comparable words. Unicode properties come from ICU.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::core {

// Decodes the UTF-8 character at text[i] and moves i past it. Ill-formed bytes give U+FFFD, one byte at
// a time, so a walk always ends.
char32_t next_char(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
// Code units of c in UTF-16: 1 below U+10000, else 2.
inline std::uint32_t utf16_units(char32_t c) { return c < 0x10000 ? 1 : 2; }

// Unicode White_Space.
bool is_white_space(char32_t c);
// "-", "/", U+2010, U+2011, U+2013, U+2014 (the figure dash U+2012 is not one).
bool is_word_separator(char32_t c);
// Alphabetic, or general category Nd, Nl, No, or the apostrophes U+0027 and U+2019.
bool is_word_char(char32_t c);

// Keeps the word characters, lower-cases each alone with its full mapping, turns U+2019 into "'",
// trims apostrophes and maps mister/missus/missis/doctor to mr/mrs/mrs/dr. May return "".
std::string normalise_word(std::string_view piece);

// The pieces of a token without white space between word separators, first to last, empty ones included.
std::vector<std::string_view> split_separators(std::string_view token);

// The transcript's last `limit` normalised words, in reading order (oldest first).
std::vector<std::string> recent_words(std::string_view transcript, std::size_t limit);

// The text split at white space (Unicode White_Space), empty pieces dropped, joined with one space.
std::string collapse_white_space(std::string_view text);

}  // namespace lumen::core

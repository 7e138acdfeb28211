/*
 * Cuts UTF-8 text into words and reduces each to a plain form that can be compared. The splitters
 * walk the text with next_char and return views into the caller's buffer, which must outlive them;
 * normalise_word then builds an owned string from one piece. recent_words chains the two kinds of
 * splitting with the normalisation, while collapse_white_space needs the first split alone.
 * Nothing here keeps state between calls.
 */
#include "core/tracker/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "common/utf8.h"

namespace lumen::core {

char32_t next_char(std::string_view text, std::size_t& i) {
  const utf8::Sequence sequence = utf8::decode(text, i);
  i += sequence.length;
  return sequence.valid ? sequence.scalar : U'\uFFFD';
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so they are written as U+FFFD.
  const bool scalar = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
  utf8::append(out, scalar ? c : U'\uFFFD');
}

bool is_white_space(char32_t c) {
  if (c == U' ') return true;
  if (c < 0x80) return c >= 0x09 && c <= 0x0D;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_word_separator(char32_t c) {
  return c == U'-' || c == U'/' || c == 0x2010 || c == 0x2011 || c == 0x2013 || c == 0x2014;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'\'';
  }
  if (c == 0x2019) return true;
  // U+FFFD is neither alphabetic nor a number, so ill-formed bytes vanish from words instead of
  // splitting them.
  const auto uc = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(uc, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(uc);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// The full lower-case mapping of one character taken alone: no neighbour can trigger a context rule
// (Final_Sigma and the like), and the root locale keeps it locale-independent.
void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c);
    return;
  }
  UChar source[2];
  std::int32_t source_length = 0;
  // The macro checks no bounds; two units hold any code point up to U+10FFFF.
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = u_strToLower(lower, 8, source, source_length, "", &status);
  // ICU returns the length it needed even when the buffer is too small. In that case, as on any
  // failure, the character is kept as it was.
  if (U_FAILURE(status) || length > 8) {
    append_utf8(out, c);
    return;
  }
  // One character may map to several: U+0130 becomes "i" followed by the combining dot U+0307.
  for (std::int32_t i = 0; i < length;) {
    UChar32 mapped = 0;
    U16_NEXT(lower, i, length, mapped);
    append_utf8(out, static_cast<char32_t>(mapped));
  }
}

}  // namespace

std::string normalise_word(std::string_view piece) {
  std::string word;
  word.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size();) {
    const char32_t c = next_char(piece, i);
    if (!is_word_char(c)) continue;
    if (c == 0x2019) {
      word += '\'';  // its lower case is itself, so replacing it before or after mapping is the same
    } else {
      append_lower(word, c);
    }
  }
  // Trimming comes after the filter, so quotes hidden behind punctuation go too, while inner
  // apostrophes stay: "'Don't!'" becomes "don't". A piece of nothing but apostrophes gives "".
  const std::size_t first = word.find_first_not_of('\'');
  if (first == std::string::npos) return {};
  const std::size_t last = word.find_last_not_of('\'');
  word = word.substr(first, last - first + 1);
  // Compared after lower-casing and trimming, so "Doctor," also becomes "dr".
  if (word == "mister") return "mr";
  if (word == "missus" || word == "missis") return "mrs";
  if (word == "doctor") return "dr";
  return word;
}

std::vector<std::string_view> split_separators(std::string_view token) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < token.size();) {
    // The start of the character, kept because next_char moves i: a three-byte dash must be left
    // out of the piece before it. "a--b" gives "a", "" and "b".
    const std::size_t at = i;
    if (is_word_separator(next_char(token, i))) {
      pieces.push_back(token.substr(start, at - start));
      start = i;
    }
  }
  pieces.push_back(token.substr(start));
  return pieces;
}

namespace {

std::vector<std::string_view> white_space_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  // npos means that no token is open, which is how runs of white space yield no empty tokens.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (is_white_space(next_char(text, i))) {
      if (start != std::string_view::npos) tokens.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

}  // namespace

std::vector<std::string> recent_words(std::string_view transcript, std::size_t limit) {
  std::vector<std::string> words;
  const auto tokens = white_space_tokens(transcript);
  // Walks from the end so that only the words needed are normalised. Pieces that normalise to
  // nothing do not count towards the limit.
  for (auto token = tokens.rbegin(); token != tokens.rend() && words.size() < limit; ++token) {
    const auto pieces = split_separators(*token);
    for (auto piece = pieces.rbegin(); piece != pieces.rend() && words.size() < limit; ++piece) {
      std::string word = normalise_word(*piece);
      if (!word.empty()) words.push_back(std::move(word));
    }
  }
  std::reverse(words.begin(), words.end());
  return words;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view token : white_space_tokens(text)) {
    // Tokens are never empty, so an empty out means that this is the first one.
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

}  // namespace lumen::core

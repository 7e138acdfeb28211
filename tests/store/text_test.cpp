/*
 * Checks the text helpers on raw UTF-8 bytes: lossy decoding and validity, the white space set,
 * and the trimming, counting and word splitting that rest on such rules. Tables hold the edge
 * cases, and the white space test walks the whole code point range instead of sampling it.
 */
#include "desktop/store/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumen::desktop::text {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

std::string rep(int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += R;
  return out;
}

TEST(Utf8Decoding, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      // The Unicode Standard's own example (Table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + rep(1) + rep(1) + rep(1) + "b" + rep(1) + "c" + rep(2) + "d"},
      {"\xC0\xAF", rep(2)},                   // overlong lead: each byte alone
      {"\xE0\x80\xAF", rep(3)},               // E0 needs A0..BF next
      {"\xED\xA0\x80", rep(3)},               // a surrogate
      {"\xF4\x90\x80\x80", rep(4)},           // above U+10FFFF
      {"\xF5\x80", rep(2)},
      {"\xFF\xFE", rep(2)},
      {"x\xE2\x82", "x" + rep(1)},            // cut short at the end
      {"\xE2\x82\x41", rep(1) + "A"},         // a byte that does not fit starts afresh
      {"\xF0\x9F\x98x", rep(1) + "x"},
      {"\xF0\x9F\x98\xE2\x82\xAC", rep(1) + "\xE2\x82\xAC"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    // Input is valid exactly when decoding changes nothing. This holds for a genuine U+FFFD too,
    // as it decodes to itself.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(WhiteSpace, IsExactlyTheUnicodeWhiteSpaceSet) {
  const char32_t listed[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001,
                             0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                             0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t found = 0;
  // Each hit must be in the list and the number of hits must equal its length; as the list has no
  // duplicates, the two sets are then the same. The unary plus turns the character into an integer
  // that the stream can print.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_white_space(c)) continue;
    ++found;
    EXPECT_NE(std::find(std::begin(listed), std::end(listed), c), std::end(listed)) << std::hex << +c;
  }
  EXPECT_EQ(found, std::size(listed));
  // These are invisible or were once classed as spaces, but lack the White_Space property.
  for (char32_t c : {0x200Bu, 0x180Eu, 0xFEFFu, 0x2060u}) EXPECT_FALSE(is_white_space(c)) << std::hex << +c;
}

TEST(TextMeasures, TrimCountAndWords) {
  EXPECT_EQ(trim("\u3000\t  a b \u00A0\r\n"), "a b");
  EXPECT_EQ(trim_end("  a \u2029"), "  a");
  EXPECT_EQ(trim(" \u200B "), "\u200B");
  EXPECT_EQ(trim("\u00A0\u2028"), "");
  // Seven bytes, but three code points of one, two and four bytes.
  EXPECT_EQ(scalar_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(first_scalars("\xF0\x9F\x98\x80\xF0\x9F\x98\x81z", 2), "\xF0\x9F\x98\x80\xF0\x9F\x98\x81");

  struct Case {
    std::string text;
    std::uint32_t words;
  };
  // Any Unicode white space splits words, the no-break space included; a hyphen or zero width
  // space does not.
  const Case cases[] = {
      {"", 0},
      {" \n\t ", 0},
      {"one  two\tthree\nfour", 4},
      {"no\u00A0break", 2},
      {"hyphen-ated", 1},
      {"zero\u200Bwidth", 1},
      {"  edge words  ", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(word_count(c.text), c.words) << c.text;
}

}  // namespace
}  // namespace lumen::desktop::text

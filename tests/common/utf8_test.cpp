/*
 * Tests the UTF-8 decoder on valid and broken byte sequences, then sends scalars through append()
 * and back through decode(). For broken input the reported length matters as much as the verdict,
 * since it tells a caller how far to move on.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace lumen::utf8 {
namespace {

TEST(Utf8, DecodesOneSequenceOrItsMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::size_t pos;
    char32_t scalar;  // 0 when not valid
    std::size_t length;
  };
  // E2 82 is a correct start of a three-byte sequence, so both bytes count. E0 9F is not, because
  // E0 needs a second byte from A0 to BF, so only the lead byte counts.
  const Case cases[] = {
      {"a", 0, U'a', 1},
      {"x\xC3\xA9", 1, 0xE9, 2},
      {"\xE0\xA0\x80", 0, 0x800, 3},
      {"\xED\x9F\xBF", 0, 0xD7FF, 3},
      {"\xEF\xBF\xBD", 0, 0xFFFD, 3},
      {"\xF0\x90\x80\x80", 0, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      // Not valid: the length is that of the maximal subpart.
      {"\x80", 0, 0, 1},
      {"\xC0\xAF", 0, 0, 1},  // overlong lead
      {"\xF5\x80\x80\x80", 0, 0, 1},
      {"\xE0\x9F\xBF", 0, 0, 1},      // overlong
      {"\xED\xA0\x80", 0, 0, 1},      // a surrogate
      {"\xF0\x8F\xBF\xBF", 0, 0, 1},  // overlong
      {"\xF4\x90\x80\x80", 0, 0, 1},  // above U+10FFFF
      {"\xE2\x82", 0, 0, 2},          // cut short by the end
      {"\xF0\x9F\x98(", 0, 0, 3},     // cut short by a byte that continues nothing
      {"\xC3\xC3\xA9", 0, 0, 1},
  };
  for (const auto& c : cases) {
    const auto sequence = decode(c.bytes, c.pos);
    // Scalar 0 means "not valid" in this table, so U+0000 itself is left to the round trip below.
    EXPECT_EQ(sequence.valid, c.scalar != 0) << ::testing::PrintToString(c.bytes);
    if (sequence.valid) {
      EXPECT_EQ(sequence.scalar, c.scalar) << ::testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(sequence.length, c.length) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, AppendEncodesWhatDecodeReads) {
  // These are the edges where the encoded length changes, such as 7F to 80 and 7FF to 800, and
  // both sides of the surrogate gap.
  for (char32_t scalar : {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xD7FF', U'\xE000', U'\xFFFF',
                          U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    append(bytes, scalar);
    const auto sequence = decode(bytes, 0);
    EXPECT_TRUE(sequence.valid) << static_cast<std::uint32_t>(scalar);
    EXPECT_EQ(sequence.scalar, scalar);
    EXPECT_EQ(sequence.length, bytes.size());
    EXPECT_EQ(sequence_length(static_cast<unsigned char>(bytes[0])), bytes.size());
  }
}

}  // namespace
}  // namespace lumen::utf8

#include "core/tracker/tracker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/tracker/text.h"

namespace lumen::core {
namespace {

std::vector<std::string> texts(const std::vector<ScriptWord>& words) {
  std::vector<std::string> out;
  for (const auto& word : words) out.push_back(word.text);
  return out;
}

TEST(ScriptWords, OffsetsAreThoseOfTheRawPieceInUtf16) {
  EXPECT_EQ(build_script_words("Hello, world."),
            (std::vector<ScriptWord>{{"hello", 0}, {"world", 7}}));
  // The opening quotation mark is dropped from the word but gives it its offset.
  EXPECT_EQ(build_script_words("\u201cYes,\u201d she said"),
            (std::vector<ScriptWord>{{"yes", 0}, {"she", 7}, {"said", 11}}));
  EXPECT_EQ(build_script_words("(Open) it"), (std::vector<ScriptWord>{{"open", 0}, {"it", 7}}));
  // An emoji is no word but counts two code units; so does a letter outside the BMP.
  EXPECT_EQ(build_script_words("\U0001F600 hi"), (std::vector<ScriptWord>{{"hi", 3}}));
  EXPECT_EQ(build_script_words("\U00010428\U00010429 x"),
            (std::vector<ScriptWord>{{"\U00010428\U00010429", 0}, {"x", 5}}));
}

TEST(ScriptWords, SeparatorsAndTheFigureDash) {
  EXPECT_EQ(texts(build_script_words("well-known 10/12 north\u2013south a\u2014b c\u2010d e\u2011f")),
            (std::vector<std::string>{"well", "known", "10", "12", "north", "south", "a", "b", "c", "d", "e", "f"}));
  // U+2012 is not a separator: the two digit groups stay one word, the dash itself is dropped.
  EXPECT_EQ(build_script_words("555\u20121234"), (std::vector<ScriptWord>{{"5551234", 0}}));
  EXPECT_TRUE(build_script_words("").empty());
  EXPECT_TRUE(build_script_words(" \u2014 ... !? \u3000 '' ").empty());
  EXPECT_EQ(build_script_words("a\u00a0b\u3000c\u2028d"),
            (std::vector<ScriptWord>{{"a", 0}, {"b", 2}, {"c", 4}, {"d", 6}}));
}

TEST(NormaliseWord, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Mister", "mr"},       {"MISSUS", "mrs"},           {"missis", "mrs"},
      {"Doctor", "dr"},       {"misters", "misters"},      {"Dr.", "dr"},
      {"'Tis", "tis"},        {"rock\u2019n\u2019roll", "rock'n'roll"},
      {"don\u2019t", "don't"}, {"\u201cHello,", "hello"},   {"''", ""},
      {"--", ""},             {"\u2166", "\u2176"},        // Roman numeral seven (Nl) lower-cases
      {"\u00bd", "\u00bd"},   // vulgar fraction (No) is a word character
      {"\u0130", "i\u0307"},  // full mapping: one character becomes two
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3"},  // each alone: no final-sigma rule
      {"Stra\u00dfe", "stra\u00dfe"},
  };
  for (const auto& [raw, normalised] : cases) EXPECT_EQ(normalise_word(raw), normalised) << raw;
}

TEST(RecentWords, LastEightInReadingOrderSkippingEmptyTokens) {
  EXPECT_EQ(recent_words("a b c d e f g h i", 8), (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "h", "i"}));
  EXPECT_EQ(recent_words("a \u2014 b , c", 8), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(recent_words("one well-known", 2), (std::vector<std::string>{"well", "known"}));
  EXPECT_TRUE(recent_words("  , ", 8).empty());
}

TEST(Similarity, LevenshteinOnScalarValuesAndPhoneticKeys) {
  EXPECT_FLOAT_EQ(levenshtein_similarity("kitten", "sitting"), 1.0f - 3.0f / 7.0f);
  EXPECT_FLOAT_EQ(levenshtein_similarity("n\u00e9e", "nee"), 1.0f - 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(levenshtein_similarity("", ""), 1.0f);
  EXPECT_FLOAT_EQ(levenshtein_similarity("", "ab"), 0.0f);
  EXPECT_EQ(phonetic_key("phonetic"), "pntk");
  EXPECT_EQ(phonetic_key("baby"), "p");
  EXPECT_EQ(phonetic_key("add"), "at");
  EXPECT_EQ(phonetic_key("photo"), "pt");
  EXPECT_EQ(word_similarity("same", "same"), 1.0f);
  // "kat" vs "cat": 2/3 by letters; keys "kt" and "kt" are too short for the boost.
  EXPECT_FLOAT_EQ(word_similarity("kat", "cat"), 1.0f - 1.0f / 3.0f);
  // "fonetik" vs "phonetic": letters 1 - 4/8 = 0.5; keys "fntk" and "pntk": 0.9 * 0.75 = 0.675.
  EXPECT_FLOAT_EQ(word_similarity("fonetik", "phonetic"), 0.9f * 0.75f);
  // Below 0.4 by letters the key is not consulted.
  EXPECT_FLOAT_EQ(word_similarity("xyz", "abc"), 0.0f);
}

// A script of distinct words w0 w1 ... that are far from each other.
const char* const kNames[] = {"alpha",   "bravo",  "charlie", "delta",  "echo",    "foxtrot", "golf",   "hotel",
                              "india",   "juliet", "kilo",    "lima",   "mike",    "november", "oscar", "papa",
                              "quebec",  "romeo",  "sierra",  "tango",  "uniform", "victor",  "whiskey", "xray",
                              "yankee",  "zulu",   "apple",   "banana", "cherry",  "damson",  "elder",  "fig"};

Tracker script_tracker(std::size_t n = 32) {
  std::string body;
  for (std::size_t i = 0; i < n; ++i) body += std::string(kNames[i]) + " ";
  return Tracker(build_script_words(body));
}

std::string words(std::size_t from, std::size_t to) {  // script words [from, to]
  std::string text;
  for (std::size_t i = from; i <= to; ++i) text += std::string(kNames[i]) + " ";
  return text;
}

TEST(Tracker, FirstExactMatchOfTheNextWordMoves) {
  Tracker tracker = script_tracker();
  EXPECT_TRUE(tracker.update("alpha", 0.25f));  // 2.0 >= 1.9
  EXPECT_EQ(tracker.word_pos, 1u);
  EXPECT_EQ(tracker.anchor_s, 0.25f);
  EXPECT_EQ(tracker.rate, 2.5f);  // no anchor before: no rate measurement
}

TEST(Tracker, NextWordWithinThreeOfTheExpectedPosition) {
  // Anchor 1.0 s old at 2.5 words/s: e = word_pos + 3 (2.5 rounds away from zero); 2 - 0.09 = 1.91.
  Tracker near = script_tracker();
  near.word_pos = 5;
  near.anchor_s = 9.0f;
  EXPECT_TRUE(near.update(kNames[5], 10.0f));
  EXPECT_EQ(near.word_pos, 6u);
  EXPECT_FLOAT_EQ(near.rate, 2.5f + 0.2f * (1.0f - 2.5f));

  // 1.6 s at 2.5 words/s: e = word_pos + 4; 2 - 0.12 = 1.88 < 1.9.
  Tracker far = script_tracker();
  far.word_pos = 5;
  far.anchor_s = 8.4f;
  EXPECT_FALSE(far.update(kNames[5], 10.0f));
  EXPECT_EQ(far.word_pos, 5u);
  EXPECT_EQ(far.anchor_s, 8.4f);
}

TEST(Tracker, JumpTenPastExpectedNeedsFourMatches) {
  // Threshold 3.5 + log2(0.5 * 11) = 5.96: two matches 3.7 and three 5.7 are refused, four 7.7 accepted.
  for (std::size_t matches = 1; matches <= 4; ++matches) {
    Tracker tracker = script_tracker();
    const bool moved = tracker.update(words(11 - matches, 10), 1.0f);
    EXPECT_EQ(moved, matches == 4) << matches;
    EXPECT_EQ(tracker.word_pos, matches == 4 ? 11u : 0u);
  }
}

TEST(Tracker, RateFollowsAForwardMove) {
  // One second after the anchor, four words on: 2.5 + 0.2 * (4 - 2.5) = 2.8.
  Tracker tracker = script_tracker();
  tracker.word_pos = 10;
  tracker.anchor_s = 5.0f;
  EXPECT_TRUE(tracker.update(words(11, 13), 6.0f));
  EXPECT_EQ(tracker.word_pos, 14u);
  EXPECT_FLOAT_EQ(tracker.rate, 2.8f);
  EXPECT_EQ(tracker.anchor_s, 6.0f);

  // The rate stays within 1 to 5: eight words in a tenth of a second.
  tracker.anchor_s = 6.0f;
  EXPECT_TRUE(tracker.update(words(14, 21), 6.1f));
  EXPECT_EQ(tracker.rate, 5.0f);
}

TEST(Tracker, MovesBackOnlyOnAStrongMatchAndKeepsTheRate) {
  Tracker tracker = script_tracker();
  tracker.word_pos = 20;
  // Words 9..12: p = 13, threshold 5.5 + log2(3.5) = 7.31; score 8 - 0.03 * 8 = 7.76.
  EXPECT_TRUE(tracker.update(words(9, 12), 3.0f));
  EXPECT_EQ(tracker.word_pos, 13u);
  EXPECT_EQ(tracker.rate, 2.5f);
  EXPECT_EQ(tracker.anchor_s, 3.0f);

  Tracker weak = script_tracker();
  weak.word_pos = 20;
  EXPECT_FALSE(weak.update(words(11, 12), 3.0f));  // 4 - 0.24 < 5.5 + log2(3.5)
}

TEST(Tracker, NoMoveCases) {
  Tracker before = script_tracker();
  before.word_pos = 5;
  EXPECT_FALSE(before.update(kNames[4], 1.0f));  // the word just before the position: p == word_pos
  EXPECT_EQ(before.word_pos, 5u);
  EXPECT_FALSE(before.anchor_s);

  Tracker end = script_tracker(20);
  end.word_pos = 20;
  EXPECT_FALSE(end.update(kNames[19], 1.0f));  // a match on the last word is no move at the end
  EXPECT_FALSE(end.update("", 1.0f));
  EXPECT_FALSE(end.update("nothing here matches", 1.0f));

  Tracker empty(build_script_words(" -- "));
  EXPECT_FALSE(empty.update("alpha", 1.0f));
  EXPECT_EQ(empty.word_pos, 0u);
}

TEST(Tracker, ASimilarityOfExactlyTheMatchLevelIsAMatch) {
  // A misheard four-letter word: one letter of four wrong is 1 - 1/4 = 0.75, and the keys "pnk" and
  // "tnk" (0.9 * 2/3) do not lift it.
  ASSERT_EQ(word_similarity("bank", "tank"), Tracker::kMatchLevel);
  // "alpha bravo" then "bank" for "tank": 2 + 2 + 2 * 0.75 = 5.5 on the newest row, less 0.03 * 2, is
  // above 3.5 + log2(1.5) for p = 3. Were 0.75 no match, the best would be "bravo" in an older row:
  // 4 - 1 - 0.03 = 2.97 < 3.5.
  Tracker tracker(build_script_words("alpha bravo tank delta echo"));
  EXPECT_TRUE(tracker.update("alpha bravo bank", 1.0f));
  EXPECT_EQ(tracker.word_pos, 3u);
}

TEST(Tracker, OlderRowsOnlyOfferForwardMoves) {
  // Newest word unknown; "echo" (an older row) matches the word at word_pos 4 with p = 5 > 4.
  Tracker tracker = script_tracker();
  tracker.word_pos = 4;
  // Row q = 1 scores 2 - 1 = 1 < 1.9: refused, although it is a candidate.
  EXPECT_FALSE(tracker.update("echo zzzz", 1.0f));
  // Two older matches: "delta echo" then the unknown word: 4 - 1 - 0 = 3 >= 1.9 at w = word_pos.
  EXPECT_TRUE(tracker.update("delta echo zzzz", 1.0f));
  EXPECT_EQ(tracker.word_pos, 5u);
}

}  // namespace
}  // namespace lumen::core

namespace lumen::core {
namespace {

TEST(Similarity, BitParallelDistanceAgreesWithTheTable) {
  // Plain edit-distance table, the definition.
  auto table = [](const std::u32string& x, const std::u32string& y) {
    std::vector<std::vector<std::size_t>> d(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
    for (std::size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
      for (std::size_t j = 1; j <= y.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      }
    }
    return d[x.size()][y.size()];
  };
  const char32_t alphabet[] = {U'a', U'b', U'c', U'\u00e9', U'\u4e2d', U'\U0001F600'};
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 1000; ++round) {
    // Up to eight patterns at once, now and then one longer than a machine word.
    std::u32string patterns[PatternBank::kLanes];
    const std::u32string* pointers[PatternBank::kLanes];
    const std::size_t count = 1 + next() % PatternBank::kLanes;
    for (std::size_t p = 0; p < count; ++p) {
      const std::size_t length = next() % (round % 50 == 0 ? 80 : 14);
      for (std::size_t i = 0; i < length; ++i) patterns[p] += alphabet[next() % 6];
      pointers[p] = &patterns[p];
    }
    std::u32string text;
    const std::size_t length = next() % (round % 40 == 0 ? 90 : 14);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[next() % 6];
    const PatternBank bank(std::span(pointers, count));
    std::size_t got[PatternBank::kLanes];
    bank.distances(text, got);
    for (std::size_t p = 0; p < count; ++p) {
      ASSERT_EQ(got[p], table(patterns[p], text)) << round << " lane " << p;
      ASSERT_EQ(edit_distance(patterns[p], text), got[p]);
    }
  }
}

TEST(Tracker, PhoneticBoostMakesANearMissAMatch) {
  // "fashun" vs "fashion": 1 - 2/7 by letters, but equal keys "fsn" give 0.9.
  EXPECT_FLOAT_EQ(word_similarity("fashun", "fashion"), 0.9f);
  Tracker tracker(build_script_words("the fashion show"));
  EXPECT_FALSE(tracker.update("fashun", 1.0f));  // 1.8 - 0.03 < 3.5 for a word ahead
  EXPECT_TRUE(tracker.update("the fashun", 1.0f));  // 2 + 1.8 - 0.03 >= 3.5
  EXPECT_EQ(tracker.word_pos, 2u);
}

}  // namespace
}  // namespace lumen::core

/*
 * Follows a reader through the script by aligning the last few transcribed words with the script
 * words around the current position. The constructor prepares letters and a sound key for each
 * script word once; an update prepares the recent words, measures their similarity to a window of
 * the script, runs a local alignment over those values and picks the best word to have ended on.
 * The further that word lies from where the reader is expected, the more evidence it needs.
 * word_pos, the anchor time and the rate change together only when a move is accepted, and they
 * shape the next window. Updates also reuse scratch tables, so calls on one Tracker must not
 * overlap.
 */
#include "core/tracker/tracker.h"

#include <algorithm>
#include <cmath>

#include "core/tracker/text.h"

namespace lumen::core {

// Walks the body once, counting bytes for slicing and UTF-16 units for the reported offset side by
// side. "Well-known fact" gives well at 0, known at 5 and fact at 11. An offset marks the start of
// the raw piece, so a leading quotation mark counts as part of its word.
std::vector<ScriptWord> build_script_words(std::string_view body) {
  std::vector<ScriptWord> words;
  std::uint32_t offset = 0;
  std::size_t piece_start = std::string_view::npos;
  std::uint32_t piece_begin = 0;
  for (std::size_t i = 0; i < body.size();) {
    const std::size_t at = i;
    const char32_t c = next_char(body, i);
    if (is_white_space(c) || is_word_separator(c)) {
      if (piece_start != std::string_view::npos) {
        push_script_word(words, piece_begin, body.substr(piece_start, at - piece_start));
        piece_start = std::string_view::npos;
      }
    } else if (piece_start == std::string_view::npos) {
      piece_start = at;
      piece_begin = offset;
    }
    // Added only after the character is handled, so piece_begin holds the offset of the piece's
    // first character and not of the one after it.
    offset += utf16_units(c);  // wraps at 2^32 like the 32-bit counter it is
  }
  if (piece_start != std::string_view::npos) push_script_word(words, piece_begin, body.substr(piece_start));
  return words;
}

void push_script_word(std::vector<ScriptWord>& words, std::uint32_t begin, std::string_view piece) {
  std::string text = normalise_word(piece);
  // A piece of pure punctuation normalises to nothing and takes no word index.
  if (!text.empty()) words.push_back({std::move(text), begin});
}

namespace {

std::u32string to_chars(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) chars.push_back(next_char(text, i));
  return chars;
}

// The two-row table of edit distances, for strings too long for one machine word.
std::size_t table_distance(const std::u32string& x, const std::u32string& y) {
  std::vector<std::size_t> previous(y.size() + 1), current(y.size() + 1);
  // Turning an empty prefix into j characters takes j insertions.
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t substitute = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      current[j] = std::min(substitute, std::min(previous[j], current[j - 1]) + 1);
    }
    std::swap(previous, current);
  }
  // The last swap moved the finished row into previous; with x empty it is still the initial row,
  // giving y's length.
  return previous[y.size()];
}

// The share of the longer word left intact: distance 1 over 5 characters gives 0.8. Two empty
// strings count as equal, which also avoids dividing by zero.
float similarity_from(std::size_t distance, std::size_t x, std::size_t y) {
  const std::size_t longest = std::max(x, y);
  if (longest == 0) return 1.0f;
  return 1.0f - static_cast<float>(distance) / static_cast<float>(longest);
}

// Merges consonants that sound alike and drops soft letters after the first position, so "back"
// and "pack" both give "pk".
std::u32string phonetic_chars(const std::u32string& word) {
  std::u32string key;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char32_t c = word[i];
    switch (c) {
      case U'b': c = U'p'; break;
      case U'c': case U'g': case U'q': c = U'k'; break;
      case U'd': c = U't'; break;
      case U'v': c = U'f'; break;
      case U'z': c = U's'; break;
      default: break;
    }
    const bool soft = c == U'\'' || c == U'a' || c == U'e' || c == U'h' || c == U'i' || c == U'o' || c == U'u' ||
                      c == U'w' || c == U'y';
    if (soft && i > 0) continue;
    // Skipped soft letters leave no trace in the key, so equal consonants with only vowels between
    // them merge as well: "daddy" gives "t".
    if (!key.empty() && key.back() == c) continue;
    key.push_back(c);
  }
  return key;
}

std::size_t utf8_length(const std::u32string& chars) {
  std::size_t bytes = 0;
  for (char32_t c : chars) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return bytes;
}

// Below this letter similarity the sound key is ignored, so words spelled very differently cannot
// match by key alone.
constexpr float kBoostFloor = 0.4f;
// In UTF-8 bytes, not characters. Keys this short agree too easily: "there" and "their" both give
// "tr", so their score stays at the 0.6 of their letters.
constexpr std::size_t kShortKey = 2;
// Keeps a match by sound below an exact one: "color" and "colour" score 0.83 by letters and 0.9 by
// their equal keys "klr".
constexpr float kPhoneticWeight = 0.9f;

}  // namespace

std::size_t edit_distance(const std::u32string& x, const std::u32string& y) { return table_distance(x, y); }

float levenshtein_similarity(std::string_view x, std::string_view y) {
  const std::u32string a = to_chars(x), b = to_chars(y);
  return similarity_from(table_distance(a, b), a.size(), b.size());
}

std::string phonetic_key(std::string_view word) {
  std::string key;
  for (char32_t c : phonetic_chars(to_chars(word))) append_utf8(key, c);
  return key;
}

PreparedWord prepare_word(std::string_view word) {
  PreparedWord prepared;
  prepared.chars = to_chars(word);
  prepared.key = phonetic_chars(prepared.chars);
  prepared.key_bytes = utf8_length(prepared.key);
  return prepared;
}

float word_similarity(std::string_view transcript_word, std::string_view script_word) {
  if (transcript_word == script_word) return 1.0f;
  const PreparedWord a = prepare_word(transcript_word), b = prepare_word(script_word);
  const float s = similarity_from(table_distance(a.chars, b.chars), a.chars.size(), b.chars.size());
  if (s < kBoostFloor) return s;
  if (a.key_bytes <= kShortKey || b.key_bytes <= kShortKey) return s;
  return std::max(s, kPhoneticWeight * similarity_from(table_distance(a.key, b.key), a.key.size(), b.key.size()));
}

// Records for each character the positions where each pattern has it, as bits: in "abba", a gives
// binary 1001 and b gives 0110. Only pointers to the patterns are stored, so the strings must
// outlive the bank. Patterns beyond kLanes are ignored.
PatternBank::PatternBank(std::span<const std::u32string* const> patterns) {
  count_ = std::min(patterns.size(), kLanes);
  for (std::size_t i = 0; i < count_; ++i) {
    patterns_[i] = patterns[i];
    const std::u32string& chars = *patterns[i];
    if (chars.size() > 64) continue;  // worked out with the plain table
    // Shifting a 64-bit value by 64 is undefined, so the full-length pattern gets its mask
    // separately.
    rows_[i] = chars.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << chars.size()) - 1;
    for (std::size_t j = 0; j < chars.size(); ++j) {
      const std::uint64_t bit = std::uint64_t{1} << j;
      if (chars[j] < 128) {
        ascii_[chars[j]][i] |= bit;
        continue;
      }
      // Characters outside ASCII are few, so a linear list with one set of masks per character
      // serves them.
      auto found = std::find_if(other_.begin(), other_.end(), [&](const auto& entry) { return entry.first == chars[j]; });
      if (found == other_.end()) found = other_.insert(other_.end(), {chars[j], {}});
      found->second[i] |= bit;
    }
  }
}

namespace {

// Two lanes in one SSE register: with the whole state of two lanes in registers, nothing spills.
using Pair = std::uint64_t __attribute__((vector_size(2 * sizeof(std::uint64_t))));

// The population count of each lane (the baseline x86-64 has no such instruction).
[[gnu::always_inline]] inline void count_bits(Pair& x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  // Each byte now holds the count of its own eight bits. The shifts add all eight into the lowest
  // byte, where the total of at most 64 fits, and the final mask drops the leftovers above it.
  x = x + (x >> 8);
  x = x + (x >> 16);
  x = x + (x >> 32);
  x = x & 0x7Fu;
}

}  // namespace

void PatternBank::distances(const std::u32string& text, std::size_t* out) const {
  // Hyyro's form of Myers' algorithm for the whole-string distance: pv and mv hold the +1 and -1
  // vertical differences of the current table column; the first row grows by one per text character.
  const Pair one = Pair{} + 1;
  // With an odd number of patterns the last pair's second lane is computed but never written to
  // out.
  for (std::size_t lane = 0; lane < count_; lane += 2) {
    // Before any text is read, row i of the column costs i deletions, so every vertical difference
    // is +1.
    Pair pv = ~Pair{};
    Pair mv = Pair{};
    for (char32_t c : text) {
      // Stays null for a character found in no pattern, which then matches nowhere.
      const std::uint64_t* row = nullptr;
      if (c < 128) {
        row = ascii_[c];
      } else {
        for (const auto& [ch, masks] : other_) {
          if (ch == c) {
            row = masks.data();
            break;
          }
        }
      }
      Pair eq = Pair{};
      if (row) eq = Pair{row[lane], row[lane + 1]};
      const Pair xv = eq | mv;
      // The addition's carry runs up through consecutive +1 differences, spreading a match over
      // many rows in one operation. Carries stay within their 64-bit lane.
      const Pair xh = (((eq & pv) + pv) ^ pv) | eq;
      Pair ph = mv | ~(xh | pv);
      Pair mh = pv & xh;
      // The 1 shifted in is the first row's growth. Without it a match could start anywhere in the
      // text at no cost, and the result would no longer be a whole-string distance.
      ph = (ph << 1) | one;
      mh = mh << 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    }
    // The last column's differences sum the distance: D[m][n] = n + (+1 rows) - (-1 rows).
    Pair plus = pv & Pair{rows_[lane], rows_[lane + 1]};
    Pair minus = mv & Pair{rows_[lane], rows_[lane + 1]};
    count_bits(plus);
    count_bits(minus);
    for (std::size_t i = lane; i < lane + 2 && i < count_; ++i) {
      if (patterns_[i]->size() > 64) {
        out[i] = table_distance(*patterns_[i], text);
      } else {
        // For pattern "abc" and text "abd" the last column reads 3, 2, 1, 1: no +1 rows and two -1
        // rows, so 3 + 0 - 2 = 1.
        out[i] = text.size() + static_cast<std::size_t>(plus[i - lane]) - static_cast<std::size_t>(minus[i - lane]);
      }
    }
  }
}

namespace {

// similarity_from for short words, looked up: the same float division, done once per (distance, length).
struct SimilarityTable {
  static constexpr std::size_t kLongest = 64;
  float values[kLongest + 1][kLongest + 1];
  SimilarityTable() {
    for (std::size_t longest = 0; longest <= kLongest; ++longest) {
      for (std::size_t d = 0; d <= kLongest; ++d) values[longest][d] = similarity_from(d, longest, 0);
    }
  }
};
const SimilarityTable kSimilarity;

float similarity_of(std::size_t distance, std::size_t x, std::size_t y) {
  const std::size_t longest = std::max(x, y);
  // Longer words fall through to the division, so the table's size limits speed only and not the
  // result.
  if (longest <= SimilarityTable::kLongest && distance <= SimilarityTable::kLongest) {
    return kSimilarity.values[longest][distance];
  }
  return similarity_from(distance, x, y);
}

}  // namespace

// prepared_ runs parallel to script_words_, and update indexes it by script word; the two must
// keep the same length and order.
Tracker::Tracker(std::vector<ScriptWord> script_words) : script_words_(std::move(script_words)) {
  prepared_.reserve(script_words_.size());
  for (const ScriptWord& word : script_words_) prepared_.push_back(prepare_word(word.text));
}

// Returns false, with position, anchor and rate untouched, unless the evidence supports a move.
// Time is in seconds on the same clock as the anchor.
bool Tracker::update(std::string_view transcript, float now) {
  const std::vector<std::string> recent = recent_words(transcript, kRecentWords);
  const std::size_t k = recent.size();
  const std::size_t n = script_words_.size();
  if (k == 0 || n == 0) return false;

  std::size_t expected = word_pos;
  if (anchor_s) {
    float elapsed = now - *anchor_s;
    // Written as a negation so that NaN also becomes 0. The cap below keeps a long pause from
    // pushing the expected position far ahead.
    if (!(elapsed > 0.0f)) elapsed = 0.0f;
    if (elapsed > kElapsedCap) elapsed = kElapsedCap;
    // At 2.5 words per second, one second after the anchor gives 3 steps.
    const float steps = std::round(elapsed * rate);  // halves away from zero
    expected = steps > 0.0f ? std::min(word_pos + static_cast<std::size_t>(steps), n) : word_pos;
  }

  // The test comes first because the subtraction is unsigned and would wrap near the start. As
  // long as word_pos is at most n, hi cannot fall below lo.
  const std::size_t lo = word_pos < kWindowBack ? 0 : word_pos - kWindowBack;
  const std::size_t hi = std::min(expected + kWindowForward, n);
  const std::size_t m = hi - lo;

  std::vector<PreparedWord> prepared_recent;
  prepared_recent.reserve(k);
  for (const std::string& word : recent) prepared_recent.push_back(prepare_word(word));
  const std::u32string* letters_of[kRecentWords];
  const std::u32string* keys_of[kRecentWords];
  // The banks keep these addresses, so they are taken once prepared_recent is complete, and it
  // must not change while the banks are in use.
  for (std::size_t i = 0; i < k; ++i) {
    letters_of[i] = &prepared_recent[i].chars;
    keys_of[i] = &prepared_recent[i].key;
  }
  const PatternBank letter_bank(std::span(letters_of, k));
  const PatternBank key_bank(std::span(keys_of, k));

  // sim[i][c]: recent word i against window word c. The candidate scan reuses the same values.
  // sim[i][c]: recent word i against window word c, word_similarity exactly. The candidate scan reuses
  // the same values.
  // Both distances are computed for every pair: the key's is only used where word_similarity uses it.
  std::vector<float>& sim = sim_;
  sim.assign(k * m, 0.0f);
  std::size_t letters[kRecentWords];
  std::size_t keys[kRecentWords];
  // The recent words are the patterns and each script word is the text, so one pass over a script
  // word measures it against all of them.
  for (std::size_t c = 0; c < m; ++c) {
    const PreparedWord& word = prepared_[lo + c];
    letter_bank.distances(word.chars, letters);
    key_bank.distances(word.key, keys);
    for (std::size_t i = 0; i < k; ++i) {
      const PreparedWord& pattern = prepared_recent[i];
      // word_similarity: equal words have distance 0 and so similarity 1 without a separate test.
      float s = similarity_of(letters[i], pattern.chars.size(), word.chars.size());
      if (s >= kBoostFloor && pattern.key_bytes > kShortKey && word.key_bytes > kShortKey) {
        s = std::max(s, kPhoneticWeight * similarity_of(keys[i], pattern.key.size(), word.key.size()));
      }
      sim[i * m + c] = s;
    }
  }
  std::vector<float>& h = h_;
  h.assign((k + 1) * (m + 1), 0.0f);  // row 0 is the virtual row before the first word
  for (std::size_t i = 0; i < k; ++i) {
    float* row = &h[(i + 1) * (m + 1)];
    const float* above = &h[i * (m + 1)];
    for (std::size_t j = 1; j <= m; ++j) {
      const float s = sim[i * m + j - 1];
      // A good match earns twice its similarity, a doubtful pair costs nothing and a mismatch
      // costs 1.
      const float v = s >= kMatchLevel ? 2.0f * s : s >= kNeutralLevel ? 0.0f : -1.0f;
      // The floor of 0 lets an alignment begin at any pair. Moving down skips a heard word and
      // moving right skips a script word, for 1 each: three exact matches in a row score 6, or 5
      // with one script word left out between them.
      row[j] = std::max({0.0f, above[j - 1] + v, above[j] - 1.0f, row[j - 1] - 1.0f});
    }
  }

  bool found = false;
  float best_score = 0.0f;
  std::size_t best_word = 0;
  // Starts with the newest word, then tries earlier ones in case the newest was misheard, at a
  // cost of 1 for each word stepped back.
  for (std::size_t q = 0; q < kCandidateRows && q < k; ++q) {
    const std::size_t r = k - 1 - q;
    const float* row = &h[(r + 1) * (m + 1)];
    for (std::size_t c = 0; c < m; ++c) {
      const float cell = row[c + 1];
      if (!(cell > 0.0f)) continue;
      // Ending on an earlier heard word may only carry the position forward; going back needs the
      // newest word itself.
      if (q != 0 && !(lo + c + 1 > word_pos)) continue;
      // A positive cell may be left over from a match before a gap, so the word proposed must
      // itself match.
      if (!(sim[r * m + c] >= kMatchLevel)) continue;
      const std::size_t w = lo + c;
      const std::size_t distance = w > expected ? w - expected : expected - w;
      const float score = (cell - static_cast<float>(q)) - kDistancePenalty * static_cast<float>(distance);
      // On a tie the first candidate stays: the newer heard word, then the earlier script word.
      if (!found || score > best_score) {
        found = true;
        best_score = score;
        best_word = w;
      }
    }
  }
  if (!found) return false;

  // The position is the word to be read next, so after the script's last word it equals n.
  const std::size_t proposed = best_word + 1;
  float threshold = kNextWordThreshold;
  if (best_word > word_pos) {
    const std::size_t d = proposed > expected ? proposed - expected : 0;
    // The demand grows slowly with the jump: landing up to 2 words past the expected place adds
    // nothing, 8 words add log2(4) = 2.
    threshold = kAheadBase + std::log2(std::max(0.5f * static_cast<float>(d), 1.0f));
  } else if (best_word < word_pos) {
    // Here proposed is at most word_pos, so the subtraction cannot wrap. Going back is measured
    // from the current position and not from the expected one: 16 words add 3.
    threshold = kBehindBase + std::log2(std::max(0.5f * static_cast<float>(word_pos - proposed), 1.0f));
  }
  if (proposed == word_pos || !(best_score >= threshold)) return false;

  // Only forward moves over a positive time say anything about reading speed, and the last
  // condition also rules out a division by zero.
  if (anchor_s && proposed > word_pos && now > *anchor_s) {
    const float measured = static_cast<float>(proposed - word_pos) / (now - *anchor_s);
    // Moves the rate part of the way towards the new measurement, so one odd step cannot swing it.
    // Six words in two seconds measure 3 words per second.
    rate = rate + kRateSmoothing * (measured - rate);
    rate = std::min(std::max(rate, kMinRate), kMaxRate);
  }
  word_pos = proposed;
  // Set on backward moves too, so the next expectation counts from the latest accepted move.
  anchor_s = now;
  return true;
}

}  // namespace lumen::core

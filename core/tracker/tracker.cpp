#include "core/tracker/tracker.h"

#include <algorithm>
#include <cmath>

#include "core/tracker/text.h"

namespace lumen::core {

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
    offset += utf16_units(c);  // wraps at 2^32 like the 32-bit counter it is
  }
  if (piece_start != std::string_view::npos) push_script_word(words, piece_begin, body.substr(piece_start));
  return words;
}

void push_script_word(std::vector<ScriptWord>& words, std::uint32_t begin, std::string_view piece) {
  std::string text = normalise_word(piece);
  if (!text.empty()) words.push_back({std::move(text), begin});
}

namespace {

std::u32string to_chars(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) chars.push_back(next_char(text, i));
  return chars;
}

float levenshtein(const std::u32string& x, const std::u32string& y) {
  const std::size_t longest = std::max(x.size(), y.size());
  if (longest == 0) return 1.0f;
  // Two rows of the edit-distance table; words are short, so a small buffer on the stack usually serves.
  constexpr std::size_t kInline = 64;
  std::size_t inline_rows[2 * (kInline + 1)];
  std::vector<std::size_t> heap;
  std::size_t* previous = inline_rows;
  if (y.size() > kInline) {
    heap.resize(2 * (y.size() + 1));
    previous = heap.data();
  }
  std::size_t* current = previous + y.size() + 1;
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t substitute = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
    }
    std::swap(previous, current);
  }
  const std::size_t distance = previous[y.size()];
  return 1.0f - static_cast<float>(distance) / static_cast<float>(longest);
}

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

constexpr float kBoostFloor = 0.4f;
constexpr std::size_t kShortKey = 2;
constexpr float kPhoneticWeight = 0.9f;

}  // namespace

float levenshtein_similarity(std::string_view x, std::string_view y) { return levenshtein(to_chars(x), to_chars(y)); }

std::string phonetic_key(std::string_view word) {
  std::string key;
  for (char32_t c : phonetic_chars(to_chars(word))) append_utf8(key, c);
  return key;
}

PreparedWord prepare_word(std::string_view word) {
  PreparedWord prepared;
  prepared.chars = to_chars(word);
  prepared.key = phonetic_chars(prepared.chars);
  return prepared;
}

float prepared_similarity(std::string_view a, const PreparedWord& pa, std::string_view b, const PreparedWord& pb) {
  if (a == b) return 1.0f;
  const float s = levenshtein(pa.chars, pb.chars);
  if (s < kBoostFloor) return s;
  if (utf8_length(pa.key) <= kShortKey || utf8_length(pb.key) <= kShortKey) return s;
  return std::max(s, kPhoneticWeight * levenshtein(pa.key, pb.key));
}

float word_similarity(std::string_view transcript_word, std::string_view script_word) {
  return prepared_similarity(transcript_word, prepare_word(transcript_word), script_word, prepare_word(script_word));
}

Tracker::Tracker(std::vector<ScriptWord> script_words) : script_words_(std::move(script_words)) {
  prepared_.reserve(script_words_.size());
  for (const ScriptWord& word : script_words_) prepared_.push_back(prepare_word(word.text));
}

bool Tracker::update(std::string_view transcript, float now) {
  const std::vector<std::string> recent = recent_words(transcript, kRecentWords);
  const std::size_t k = recent.size();
  const std::size_t n = script_words_.size();
  if (k == 0 || n == 0) return false;

  std::size_t expected = word_pos;
  if (anchor_s) {
    float elapsed = now - *anchor_s;
    if (!(elapsed > 0.0f)) elapsed = 0.0f;
    if (elapsed > kElapsedCap) elapsed = kElapsedCap;
    const float steps = std::round(elapsed * rate);  // halves away from zero
    expected = steps > 0.0f ? std::min(word_pos + static_cast<std::size_t>(steps), n) : word_pos;
  }

  const std::size_t lo = word_pos < kWindowBack ? 0 : word_pos - kWindowBack;
  const std::size_t hi = std::min(expected + kWindowForward, n);
  const std::size_t m = hi - lo;

  std::vector<PreparedWord> prepared_recent;
  prepared_recent.reserve(k);
  for (const std::string& word : recent) prepared_recent.push_back(prepare_word(word));

  // sim[i][c]: recent word i against window word c. The candidate scan reuses the same values.
  std::vector<float> sim(k * m);
  std::vector<float> h((k + 1) * (m + 1), 0.0f);  // row 0 is the virtual row before the first word
  for (std::size_t i = 0; i < k; ++i) {
    float* row = &h[(i + 1) * (m + 1)];
    const float* above = &h[i * (m + 1)];
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t w = lo + j - 1;
      const float s = prepared_similarity(recent[i], prepared_recent[i], script_words_[w].text, prepared_[w]);
      sim[i * m + j - 1] = s;
      const float v = s >= kMatchLevel ? 2.0f * s : s >= kNeutralLevel ? 0.0f : -1.0f;
      row[j] = std::max({0.0f, above[j - 1] + v, above[j] - 1.0f, row[j - 1] - 1.0f});
    }
  }

  bool found = false;
  float best_score = 0.0f;
  std::size_t best_word = 0;
  for (std::size_t q = 0; q < kCandidateRows && q < k; ++q) {
    const std::size_t r = k - 1 - q;
    const float* row = &h[(r + 1) * (m + 1)];
    for (std::size_t c = 0; c < m; ++c) {
      const float cell = row[c + 1];
      if (!(cell > 0.0f)) continue;
      if (q != 0 && !(lo + c + 1 > word_pos)) continue;
      if (!(sim[r * m + c] >= kMatchLevel)) continue;
      const std::size_t w = lo + c;
      const std::size_t distance = w > expected ? w - expected : expected - w;
      const float score = (cell - static_cast<float>(q)) - kDistancePenalty * static_cast<float>(distance);
      if (!found || score > best_score) {
        found = true;
        best_score = score;
        best_word = w;
      }
    }
  }
  if (!found) return false;

  const std::size_t proposed = best_word + 1;
  float threshold = kNextWordThreshold;
  if (best_word > word_pos) {
    const std::size_t d = proposed > expected ? proposed - expected : 0;
    threshold = kAheadBase + std::log2(std::max(0.5f * static_cast<float>(d), 1.0f));
  } else if (best_word < word_pos) {
    threshold = kBehindBase + std::log2(std::max(0.5f * static_cast<float>(word_pos - proposed), 1.0f));
  }
  if (proposed == word_pos || !(best_score >= threshold)) return false;

  if (anchor_s && proposed > word_pos && now > *anchor_s) {
    const float measured = static_cast<float>(proposed - word_pos) / (now - *anchor_s);
    rate = rate + kRateSmoothing * (measured - rate);
    rate = std::min(std::max(rate, kMinRate), kMaxRate);
  }
  word_pos = proposed;
  anchor_s = now;
  return true;
}

}  // namespace lumen::core

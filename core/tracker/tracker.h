// The reading-position tracker of one script: the script as normalised words with the UTF-16 offsets of
// their raw text, and the position of the next word to be read. Each changed transcript is aligned
// against a window of script words around where the reader should be by now; a strong enough match moves
// the position and re-estimates the reading rate. Pure computation in 32-bit floats, no lock of its own:
// it is only reached under the Recogniser's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::core {

struct ScriptWord {
  std::string text;     // normalised, never empty
  std::uint32_t begin;  // UTF-16 offset of the raw piece's first code unit in the body

  bool operator==(const ScriptWord&) const = default;
};

std::vector<ScriptWord> build_script_words(std::string_view body);
// Normalises `piece` and appends it as a word starting at `begin`, unless it normalises to nothing.
void push_script_word(std::vector<ScriptWord>& words, std::uint32_t begin, std::string_view piece);

float levenshtein_similarity(std::string_view x, std::string_view y);
std::string phonetic_key(std::string_view word);
float word_similarity(std::string_view transcript_word, std::string_view script_word);

// The Levenshtein distance of two strings of Unicode scalar values (the plain table).
std::size_t edit_distance(const std::u32string& x, const std::u32string& y);

// A word with what word_similarity needs of it, computed once: its characters, its phonetic key and
// the key's length in UTF-8 bytes.
struct PreparedWord {
  std::u32string chars;
  std::u32string key;
  std::size_t key_bytes = 0;
};
PreparedWord prepare_word(std::string_view word);

// Up to eight strings (the recent transcript words, or their keys) whose edit distances to one other
// string are computed at once, bit-parallel (Myers): each string's column of the distance table is
// one 64-bit word, and the eight words are worked on side by side.
class PatternBank {
 public:
  static constexpr std::size_t kLanes = 8;
  explicit PatternBank(std::span<const std::u32string* const> patterns);
  // out[i] = edit_distance(pattern i, text).
  void distances(const std::u32string& text, std::size_t* out) const;

 private:
  std::size_t count_ = 0;
  const std::u32string* patterns_[kLanes] = {};
  std::uint64_t rows_[kLanes] = {};  // the low m bits of each lane, m being its pattern's length
  // For each character, the places it holds in each pattern (one bit per place).
  std::uint64_t ascii_[128][kLanes] = {};
  std::vector<std::pair<char32_t, std::array<std::uint64_t, kLanes>>> other_;
};

class Tracker {
 public:
  static constexpr std::size_t kRecentWords = 8;
  static constexpr std::size_t kCandidateRows = 3;
  static constexpr std::size_t kWindowBack = 12;
  static constexpr std::size_t kWindowForward = 80;
  static constexpr float kElapsedCap = 4.0f;
  static constexpr float kMatchLevel = 0.75f;
  static constexpr float kNeutralLevel = 0.5f;
  static constexpr float kDistancePenalty = 0.03f;
  static constexpr float kNextWordThreshold = 1.9f;
  static constexpr float kAheadBase = 3.5f;
  static constexpr float kBehindBase = 5.5f;
  static constexpr float kRateSmoothing = 0.2f;
  static constexpr float kMinRate = 1.0f;
  static constexpr float kMaxRate = 5.0f;
  static constexpr float kInitialRate = 2.5f;

  explicit Tracker(std::vector<ScriptWord> script_words);

  // Aligns the transcript's last words at audio time `now` (seconds); true when the position moved.
  bool update(std::string_view transcript, float now);

  const std::vector<ScriptWord>& script_words() const { return script_words_; }

  std::optional<float> anchor_s;
  std::size_t word_pos = 0;  // 0 <= word_pos <= script_words().size()
  float rate = kInitialRate;

 private:
  std::vector<ScriptWord> script_words_;
  std::vector<PreparedWord> prepared_;
  // Scratch space of update, kept to spare the allocations.
  std::vector<float> sim_;
  std::vector<float> h_;
};

}  // namespace lumen::core

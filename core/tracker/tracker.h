// The reading-position tracker of one script: the script as normalised words with the UTF-16 offsets of
// their raw text, and the position of the next word to be read. Each changed transcript is aligned
// against a window of script words around where the reader should be by now; a strong enough match moves
// the position and re-estimates the reading rate. Pure computation in 32-bit floats, no lock of its own:
// it is only reached under the Recogniser's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// A string prepared for edit distances against it: its characters and, for each character, the bit
// mask of the places it holds (for strings of at most 64 characters; a table for ASCII).
struct EditPattern {
  std::u32string chars;
  std::array<std::uint64_t, 128> ascii{};
  std::vector<std::pair<char32_t, std::uint64_t>> other;
};
EditPattern edit_pattern(std::u32string chars);
// The Levenshtein distance in Unicode scalar values.
std::size_t edit_distance(const EditPattern& pattern, const std::u32string& text);

// What word_similarity needs of a word, computed once per word: its characters, its phonetic key and
// the key's length in UTF-8 bytes.
struct PreparedWord {
  std::u32string chars;
  std::u32string key;
  std::size_t key_bytes = 0;
};
PreparedWord prepare_word(std::string_view word);
// A transcript word as a pattern for edit distances.
struct PreparedPattern {
  EditPattern chars;
  EditPattern key;
  std::size_t key_bytes = 0;
};
PreparedPattern prepare_pattern(std::string_view word);
// word_similarity over prepared words (a and b are the normalised texts).
float prepared_similarity(std::string_view a, const PreparedPattern& pa, std::string_view b, const PreparedWord& pb);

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

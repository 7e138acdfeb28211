// The speech engine of one prepared script: the loaded model, the last four seconds of audio, the last
// transcript and the reading-position tracker, all behind one mutex per Recogniser.
//
// Every operation takes that mutex for its whole duration; `feed` holds it through a whole recognition
// step (features, encoder, decoder, tracker), so a `seek` from a command waits for a running step.
// Operations may come in any order from any thread. The handle is shared (voice session and listening
// job); the engine, its model and its ONNX Runtime sessions go when the last share is dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "common/app_error.h"

namespace lumen::core {

// A word index into the script's words and the UTF-16 offset of that word's first code unit in the
// body, or the body's UTF-16 length when the index is past the last word. Both saturate at 2^32 - 1.
struct ReadingPosition {
  std::uint32_t word = 0;
  std::uint32_t offset = 0;

  bool operator==(const ReadingPosition&) const = default;
};

class Recogniser {
 public:
  // Audio is 16 kHz mono. Every `kStep` new samples the last `kWindow` samples are re-transcribed.
  static constexpr std::size_t kSampleRate = 16'000;
  static constexpr std::size_t kWindow = 64'000;
  static constexpr std::size_t kStep = 4'000;
  static constexpr std::size_t kRoom = kWindow + kStep;

  // Loads the model folder (features.json, encoder.onnx, pred.onnx, joint.onnx, meta.json, vocab.json,
  // read in that order) and splits the script body into words. Runs on the caller's thread and may take
  // a while (three ONNX Runtime sessions). Fails with the loader's AppError unchanged: Speech for a
  // missing file or a runtime failure, Invalid for malformed model JSON.
  static std::variant<std::shared_ptr<Recogniser>, AppError> create(const std::filesystem::path& model_dir,
                                                                    std::string script_text);

  ~Recogniser();
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;

  // Appends 16 kHz mono samples to the window. After each `kStep` new samples it recognises the window
  // and, when the text changed, lets the tracker move. Returns the new position only when it moved. A
  // failed step is not an error here: its display text becomes the transcript (see `heard`).
  std::optional<ReadingPosition> feed(std::span<const float> samples_16k_mono);

  // Moves to the first word that starts at or after `utf16_offset` (an offset inside a word selects the
  // next one), empties the audio window and the transcript, and forgets the anchor time. The reading rate
  // and the count of samples fed survive. Returns the new position; its `word` is the word index.
  ReadingPosition seek(std::uint32_t utf16_offset);

  // A copy of the last transcript: the text of the last recognition step, or its error's display text.
  std::string heard() const;

  // The current reading position.
  ReadingPosition position() const;

  struct Engine;  // the mutex-guarded state, private to core/

 private:
  explicit Recogniser(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace lumen::core

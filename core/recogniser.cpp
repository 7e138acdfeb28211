/*
 * Turns a stream of audio into a place in the script. Samples gather in a sliding window; once a
 * step's worth has arrived, features, encoder and decoder produce a transcript, and the tracker
 * sees it only when it differs from the previous one. The public members other than create lock
 * the engine's mutex and then call its helpers, which take no lock themselves and must not be
 * called without it. A seek sets the tracker's position directly and drops the audio heard so far,
 * so old speech cannot pull the position back.
 */
#include "core/recogniser.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/asr/decoder.h"
#include "core/asr/encoder_onnx.h"
#include "core/asr/model.h"
#include "core/mel/mel.h"
#include "core/tracker/text.h"
#include "core/tracker/tracker.h"

namespace lumen::core {

namespace {

constexpr std::uint32_t kSaturated = std::numeric_limits<std::uint32_t>::max();

// Sums in 64 bits and stops at the ceiling, so a huge body gives 2^32 - 1 instead of wrapping. "a"
// followed by one character above U+FFFF gives 1 + 2 = 3.
std::uint32_t utf16_length(std::string_view body) {
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < body.size() && units < kSaturated;) units += utf16_units(next_char(body, i));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(units, kSaturated));
}

}  // namespace

struct Recogniser::Engine {
  Engine(AsrModel model, std::vector<ScriptWord> words, std::uint32_t end_offset)
      : model(std::move(model)), tracker(std::move(words)), end_offset(end_offset) {
    // A full window plus one step: chunks of up to 4,000 samples append without a reallocation.
    audio.reserve(kRoom);
  }

  // Only the mutex's holder reads or writes what follows.
  mutable std::mutex mutex;
  AsrModel model;
  Tracker tracker;
  std::vector<float> audio;
  std::string transcript;
  std::uint64_t since_decode = 0;
  // The tracker's clock, so it must keep growing across seeks.
  std::uint64_t total_samples = 0;
  std::uint32_t end_offset = 0;

  ReadingPosition position() const {
    const std::size_t word = tracker.word_pos;
    const auto& words = tracker.script_words();
    ReadingPosition position;
    position.word = static_cast<std::uint32_t>(std::min<std::size_t>(word, kSaturated));
    position.offset = word < words.size() ? words[word].begin : end_offset;
    return position;
  }

  // The text of the whole window, or the failure of the encoder or the decoder.
  std::variant<std::string, AppError> recognise() const {
    const MelFeatures features = mel_features(model.front_end, audio);
    // Too little audio for one frame counts as silence; the encoder is not run on an empty matrix.
    if (features.frames == 0) return std::string();
    auto encoded = run_encoder(model.encoder, features.matrix, model.front_end.mel_config().n_mels, features.frames);
    if (auto* failed = std::get_if<AppError>(&encoded)) return std::move(*failed);
    return decode_tdt(model, std::get<EncoderOutput>(encoded));
  }
};

std::variant<std::shared_ptr<Recogniser>, AppError> Recogniser::create(const std::filesystem::path& model_dir,
                                                                      std::string script_text) {
  auto model = load_asr_model(model_dir);
  if (auto* failed = std::get_if<AppError>(&model)) return std::move(*failed);
  const std::uint32_t end_offset = utf16_length(script_text);
  auto engine = std::make_unique<Engine>(std::move(std::get<AsrModel>(model)), build_script_words(script_text),
                                         end_offset);
  return std::shared_ptr<Recogniser>(new Recogniser(std::move(engine)));
}

Recogniser::Recogniser(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
Recogniser::~Recogniser() = default;

std::optional<ReadingPosition> Recogniser::feed(std::span<const float> samples_16k_mono) {
  Engine& e = *engine_;
  std::lock_guard lock(e.mutex);
  if (samples_16k_mono.size() >= kWindow) {
    e.audio.assign(samples_16k_mono.end() - kWindow, samples_16k_mono.end());
  } else {
    e.audio.insert(e.audio.end(), samples_16k_mono.begin(), samples_16k_mono.end());
    if (e.audio.size() > kWindow) e.audio.erase(e.audio.begin(), e.audio.end() - kWindow);
  }
  e.since_decode += samples_16k_mono.size();
  e.total_samples += samples_16k_mono.size();
  if (e.since_decode < kStep) return std::nullopt;
  // Set to zero, not reduced by kStep: a chunk of 10,000 samples causes one recognition, not two.
  e.since_decode = 0;

  auto text = e.recognise();
  if (auto* failed = std::get_if<AppError>(&text)) {
    // The next good text will normally differ from this message, and so reaches the tracker even
    // if it repeats the text from before the failure.
    e.transcript = failed->display();
    return std::nullopt;
  }
  std::string& heard = std::get<std::string>(text);
  const bool changed = heard != e.transcript;
  e.transcript = std::move(heard);
  if (!changed) return std::nullopt;

  // Time is counted in audio fed, not by a wall clock: 64,000 samples make 4.0 s.
  const float now = static_cast<float>(e.total_samples) / static_cast<float>(kSampleRate);
  if (!e.tracker.update(e.transcript, now)) return std::nullopt;
  return e.position();
}

ReadingPosition Recogniser::seek(std::uint32_t utf16_offset) {
  Engine& e = *engine_;
  std::lock_guard lock(e.mutex);
  const auto& words = e.tracker.script_words();
  // The binary search relies on words being in order of begin. With words at 0, 6 and 12, offset 7
  // selects index 2; an offset past the last start gives words.size().
  const auto first = std::lower_bound(words.begin(), words.end(), utf16_offset,
                                      [](const ScriptWord& word, std::uint32_t offset) { return word.begin < offset; });
  e.tracker.word_pos = static_cast<std::size_t>(first - words.begin());
  // Without an anchor the next update expects the reader at word_pos itself, not some words
  // further on.
  e.tracker.anchor_s.reset();
  e.audio.clear();  // keeps its reserved room
  e.transcript.clear();
  e.since_decode = 0;
  return e.position();
}

std::string Recogniser::heard() const {
  std::lock_guard lock(engine_->mutex);
  return engine_->transcript;
}

ReadingPosition Recogniser::position() const {
  std::lock_guard lock(engine_->mutex);
  return engine_->position();
}

}  // namespace lumen::core

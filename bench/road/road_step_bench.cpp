// One recognition step with the demonstration model, and where its time goes: the log-mel features and
// the decoder's own work (the engine's), against the encoder, prediction and joint network runs (ONNX
// Runtime's). Prints medians over many steps of a full four-second window of a reading.
//   road_step_bench [steps]      (default 200; writes the model with Debian's python3 first)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/asr/decoder.h"
#include "core/asr/encoder_onnx.h"
#include "core/asr/model.h"
#include "core/mel/mel.h"
#include "core/recogniser.h"
#include "core/tracker/tracker.h"

namespace lumen::core {
namespace {

using Clock = std::chrono::steady_clock;
// The Python script writes the model, script text and audio here, and both measuring passes read
// them back.
const std::filesystem::path kWork = std::filesystem::temp_directory_path() / "lumen-road-step-bench";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A file that can't be opened gives an empty string, not an error. Binary mode matters because the
// audio is raw floats.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Unwraps a result or ends the whole process with status 1 after printing the error, so a failed
// network run can't slip into the medians as a short time.
template <typename T>
T take(std::variant<T, AppError> v) {
  if (auto* failed = std::get_if<AppError>(&v)) {
    std::fprintf(stderr, "%s\n", failed->debug().c_str());
    std::exit(1);
  }
  return std::move(std::get<T>(v));
}

// Measures the same reading twice: first whole calls to feed, then the stages called one by one
// with a timer around each. The stage timings are therefore separate runs, and their sum need not
// equal the median of the whole step.
int run(int steps) {
  const std::string command = std::string(LUMEN_PYTHON) + " " LUMEN_ROAD_SOURCE "/make_demo_model.py '" +
                              (kWork / "eng1").string() + "' --script '" + (kWork / "script.txt").string() +
                              "' --audio '" + (kWork / "reading.f32").string() + "' --words 150";
  if (std::system(command.c_str()) != 0) return 1;
  const std::string bytes = slurp(kWork / "reading.f32");
  // The integer division drops a trailing partial float, and memcpy avoids reading the string's
  // bytes through a float pointer.
  std::vector<float> audio(bytes.size() / sizeof(float));
  std::memcpy(audio.data(), bytes.data(), audio.size() * sizeof(float));
  const std::string body = slurp(kWork / "script.txt");

  // The whole step as the listening worker sees it, on full windows along the reading.
  auto recogniser = take(Recogniser::create(kWork / "eng1", body));
  std::vector<double> step_ms;
  std::size_t at = 0;
  // Fills the window to one step short before timing starts, so the first timed feed already
  // completes a full window. The reading must hold at least this many samples.
  recogniser->feed(std::span(audio).first(Recogniser::kWindow - Recogniser::kStep));
  at = Recogniser::kWindow - Recogniser::kStep;
  for (int i = 0; i < steps && at + Recogniser::kStep <= audio.size(); ++i) {
    const auto start = Clock::now();
    recogniser->feed(std::span(audio).subspan(at, Recogniser::kStep));
    step_ms.push_back(ms_since(start));
    at += Recogniser::kStep;
    // Going back to the end of the untimed fill, not to zero, keeps every timed feed one full step
    // long and lets the loop reach the requested count on a short reading.
    if (at + Recogniser::kStep > audio.size()) at = Recogniser::kWindow - Recogniser::kStep;  // read again
  }

  // Its parts, on the same windows.
  AsrModel model = take(load_asr_model(kWork / "eng1"));
  // One tracker serves all the steps, so its position carries over from one window's text to the
  // next.
  Tracker tracker(build_script_words(body));
  std::vector<double> mel_ms, encoder_ms, decode_ms, joint_ms, pred_ms, tracker_ms;
  std::size_t frames = 0, runs = 0;
  for (int i = 0; i < steps; ++i) {
    // The window's end starts at kWindow and advances by kStep, wrapping before the end of the
    // audio. If the reading is ten steps longer than a window, step 10 gives remainder 0 and
    // starts over at the first window. The reading must be longer than one window, or the modulus
    // is not usable.
    const std::size_t end = Recogniser::kWindow + (static_cast<std::size_t>(i) * Recogniser::kStep) %
                                                      (audio.size() - Recogniser::kWindow);
    const auto window = std::span(audio).subspan(end - Recogniser::kWindow, Recogniser::kWindow);
    auto start = Clock::now();
    const MelFeatures features = mel_features(model.front_end, window);
    mel_ms.push_back(ms_since(start));
    start = Clock::now();
    const EncoderOutput encoded =
        take(run_encoder(model.encoder, features.matrix, model.front_end.mel_config().n_mels, features.frames));
    encoder_ms.push_back(ms_since(start));
    start = Clock::now();
    const auto ids = take(decode_tokens(model, encoded));
    // Turning the tokens into text is timed as part of decoding, so it ends up in the decoder's
    // own share.
    const std::string text = tokens_to_text(ids, model.vocab);
    decode_ms.push_back(ms_since(start));
    // Overwritten on each pass, so the split below uses the counts of the last window.
    frames = encoded.frames;
    runs = ids.size() + 1;  // one prediction run per token, and the first
    start = Clock::now();
    // The time passed in grows by 0.25 per step, so step 4 is at 1.0, and it keeps growing when
    // the audio wraps.
    tracker.update(text, static_cast<float>(i) * 0.25f);
    tracker_ms.push_back(ms_since(start));
  }
  // One joint and one prediction run alone, to split the decoder's time.
  const std::vector<float> frame(model.vocab.size(), 0.0f);  // the demonstration encoder: one channel per token
  const std::vector<float> state(model.meta.pred_layers * model.meta.pred_hidden, 0.0f);
  // A prediction from the blank token and zero states supplies the g that every joint run below
  // takes as input.
  const PredOutput first = take(pred_step(model, model.meta.blank, state, state));
  // The inputs stay the same on each pass, so the samples differ only by timing noise, which the
  // medians then damp.
  for (int i = 0; i < 2000; ++i) {
    auto start = Clock::now();
    take(joint_step(model, frame, first.g));
    joint_ms.push_back(ms_since(start));
    start = Clock::now();
    take(pred_step(model, 0, state, state));
    pred_ms.push_back(ms_since(start));
  }

  const double mel = median(mel_ms), encoder = median(encoder_ms), decode = median(decode_ms);
  // Counts one joint run per encoder frame. With 16 frames at 0.01 ms and 9 prediction runs at
  // 0.02 ms this gives 0.34 ms, so a decode of 0.50 ms leaves 0.16 ms for the decoder itself.
  const double networks_in_decode =
      static_cast<double>(frames) * median(joint_ms) + static_cast<double>(runs) * median(pred_ms);
  // The estimate multiplies medians taken in a separate loop, so it can exceed the measured decode
  // time; the clamp keeps the share from going negative.
  const double decoder_own = std::max(0.0, decode - networks_in_decode);
  const double tracker_t = median(tracker_ms);
  // Both percentages below are taken of this sum of medians, not of the whole step's median. They
  // add up to 100 unless the clamp above took effect.
  const double parts = mel + encoder + decode + tracker_t;
  std::printf("recognition step (Recogniser::feed, full 4 s window): median %.3f ms, worst %.3f ms over %zu steps\n",
              median(step_ms), *std::max_element(step_ms.begin(), step_ms.end()), step_ms.size());
  std::printf("  features          %.3f ms\n", mel);
  std::printf("  encoder run       %.3f ms\n", encoder);
  std::printf("  decoding          %.3f ms  (%zu joint runs x %.4f ms, %zu prediction runs x %.4f ms; own %.3f ms)\n",
              decode, frames, median(joint_ms), runs, median(pred_ms), decoder_own);
  std::printf("  tracker           %.3f ms\n", tracker_t);
  std::printf("engine's own (features + decoder's own + tracker): %.3f ms = %.0f %% of the parts (%.3f ms)\n",
              mel + decoder_own + tracker_t, 100.0 * (mel + decoder_own + tracker_t) / parts, parts);
  std::printf("networks (encoder, joint, prediction runs):        %.3f ms = %.0f %%\n", encoder + networks_in_decode,
              100.0 * (encoder + networks_in_decode) / parts);
  return 0;
}

}  // namespace
}  // namespace lumen::core

int main(int argc, char** argv) { return lumen::core::run(argc > 1 ? std::atoi(argv[1]) : 200); }

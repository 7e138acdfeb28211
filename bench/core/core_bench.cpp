// Speech engine benchmarks. Before the runs it asks Debian's python3 for the realistic feature
// configuration, the test networks and the numpy figure of the same feature algorithm.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/asr/decoder.h"
#include "core/asr/encoder_onnx.h"
#include "core/asr/model.h"
#include "core/mel/mel.h"
#include "core/recogniser.h"
#include "core/tracker/tracker.h"

namespace lumen::core {
namespace {

const std::filesystem::path kWork = std::filesystem::temp_directory_path() / "lumen-core-bench";
double numpy_ms = 0.0;

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

void prepare() {
  const std::string python = LUMEN_PYTHON;
  const std::string out = run(python + " " LUMEN_BENCH_SOURCE "/mel_numpy.py " LUMEN_TESTS_SOURCE " '" +
                              kWork.string() + "'");
  const auto last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
  numpy_ms = std::atof(out.substr(last == std::string::npos ? 0 : last + 1).c_str());
  run(python + " " LUMEN_TESTS_SOURCE "/make_models.py '" + (kWork / "models").string() + "'");
}

std::vector<float> noise(std::size_t n) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  std::vector<float> x(n);
  for (float& v : x) v = uniform(random);
  return x;
}

void BM_MelFeaturesWindow(benchmark::State& state) {
  std::ifstream in(kWork / "features.json");
  auto config = parse_mel_config(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!std::holds_alternative<MelConfig>(config)) {
    state.SkipWithError("no features.json from mel_numpy.py");
    return;
  }
  auto built = MelFrontEnd::create(std::move(std::get<MelConfig>(config)));
  const MelFrontEnd& front_end = std::get<MelFrontEnd>(built);
  const std::vector<float> x = noise(64'000);
  for (auto _ : state) benchmark::DoNotOptimize(mel_features(front_end, x));
  state.counters["numpy_ms_per_window"] = numpy_ms;
  state.counters["numpy_ratio"] = benchmark::Counter(numpy_ms * 1e-3 * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MelFeaturesWindow)->Unit(benchmark::kMillisecond);

// Worst case: eight recent words, each within the phonetic-boost range of many script words, against a
// window of 112 words (12 behind, 20 of extrapolation at 5 words/s over 4 s, 80 ahead).
void BM_TrackerUpdateWorst(benchmark::State& state) {
  const char* const vocabulary[] = {"station", "nation", "ration", "patient", "stationary", "national",
                                    "rational", "passion", "fashion", "mission", "motion", "lotion",
                                    "potion", "notion", "caution", "auction"};
  std::string body;
  for (int i = 0; i < 240; ++i) body += std::string(vocabulary[(i * 7) % 16]) + " ";
  Tracker tracker(build_script_words(body));
  const std::string transcript = "stashun nashun rashun pashent fashun mishun moshun noshun";
  for (auto _ : state) {
    // Only these three change in an update; setting them again makes each pass the same worst case.
    tracker.word_pos = 40;
    tracker.anchor_s = 0.0f;
    tracker.rate = 5.0f;
    benchmark::DoNotOptimize(tracker.update(transcript, 4.0f));
  }
}
BENCHMARK(BM_TrackerUpdateWorst)->Unit(benchmark::kMicrosecond);


// One recognition step on a full window with the "words" test networks (one encoder run, 16 joint and
// 17 prediction runs of tiny networks); the text stays the same, so the tracker does not run.
void BM_RecogniserFeedStep(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "w" + std::to_string(i) + " ";
  auto created = Recogniser::create(kWork / "models" / "words", body);
  if (!std::holds_alternative<std::shared_ptr<Recogniser>>(created)) {
    state.SkipWithError("no test models");
    return;
  }
  auto recogniser = std::get<std::shared_ptr<Recogniser>>(created);
  const std::vector<float> x = noise(64'000);
  recogniser->feed(x);
  const std::span<const float> step = std::span<const float>(x).first(Recogniser::kStep);
  for (auto _ : state) benchmark::DoNotOptimize(recogniser->feed(step));
}
BENCHMARK(BM_RecogniserFeedStep)->Unit(benchmark::kMillisecond);

// The same step's networks alone: the encoder run and the decode of its 16 frames.
void BM_StepNetworksOnly(benchmark::State& state) {
  auto model = load_asr_model(kWork / "models" / "words");
  if (!std::holds_alternative<AsrModel>(model)) {
    state.SkipWithError("no test models");
    return;
  }
  const AsrModel& m = std::get<AsrModel>(model);
  const MelFeatures features = mel_features(m.front_end, noise(64'000));
  for (auto _ : state) {
    auto encoded = run_encoder(m.encoder, features.matrix, 128, features.frames);
    benchmark::DoNotOptimize(decode_tdt(m, std::get<EncoderOutput>(encoded)));
  }
}
BENCHMARK(BM_StepNetworksOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumen::core

int main(int argc, char** argv) {
  lumen::core::prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

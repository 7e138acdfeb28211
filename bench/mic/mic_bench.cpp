// The capture thread's cost per packet (mixing 20 ms of 48 kHz stereo into the buffer) and the listening
// worker's cost per pass (converting one 20 ms chunk to 16 kHz).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "desktop/mic/capture.h"
#include "desktop/mic/microphone.h"
#include "desktop/mic/resampler.h"

namespace lumen::mic {
namespace {

void BM_MixPacketI16Stereo48k(benchmark::State& state) {
  CallbackState callback{std::make_shared<CaptureBuffer>(), 2};
  std::vector<std::int16_t> packet(960 * 2);
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  for (auto _ : state) {
    on_samples_i16(callback, packet);
    // The worker takes the array every pass, so each packet starts from an empty array.
    benchmark::DoNotOptimize(take_captured(*callback.buffer));
  }
  state.SetItemsProcessed(state.iterations() * 960);
}
BENCHMARK(BM_MixPacketI16Stereo48k);

void BM_MixPacketF32Stereo48k(benchmark::State& state) {
  CallbackState callback{std::make_shared<CaptureBuffer>(), 2};
  std::vector<float> packet(960 * 2, 0.25f);
  for (auto _ : state) {
    on_samples_f32(callback, packet);
    benchmark::DoNotOptimize(take_captured(*callback.buffer));
  }
  state.SetItemsProcessed(state.iterations() * 960);
}
BENCHMARK(BM_MixPacketF32Stereo48k);

void BM_ConvertChunkTo16k(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  Microphone mic;
  mic.chunk_frames = chunk_frames_for(rate);
  mic.resampler = Resampler::create(rate, mic.chunk_frames);
  mic.resampled.assign(1, std::vector<float>(mic.resampler->output_frames()));
  std::vector<float> chunk(mic.chunk_frames);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  for (auto _ : state) benchmark::DoNotOptimize(convert_to_16k(mic, chunk));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mic.chunk_frames));
}
BENCHMARK(BM_ConvertChunkTo16k)->Arg(48'000)->Arg(44'100);

}  // namespace
}  // namespace lumen::mic

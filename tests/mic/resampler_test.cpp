#include "desktop/mic/resampler.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/mic/microphone.h"

namespace lumen::mic {
namespace {

std::vector<float> tone(double rate, double seconds, double hz = 440.0) {
  std::vector<float> s(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  return s;
}

double energy(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) e += double(s[i]) * s[i];
  return e;
}

TEST(Resampler, ChunkFrames) {
  EXPECT_EQ(chunk_frames_for(48'000), 960u);
  EXPECT_EQ(chunk_frames_for(44'100), 882u);
  EXPECT_EQ(chunk_frames_for(16'000), 320u);
  EXPECT_EQ(chunk_frames_for(8'000), 160u);
  EXPECT_EQ(chunk_frames_for(3'000), 64u);
  EXPECT_EQ(chunk_frames_for(0), 64u);
}

TEST(Resampler, RateZeroIsRefused) { EXPECT_FALSE(Resampler::create(0, 64).has_value()); }

// A short output buffer must cost extra calls, never audio: soxr takes less input when its output does not
// fit, and process() offers the rest again.
TEST(Resampler, OutputBufferSizeChangesNothing) {
  for (double rate : {48'000.0, 44'100.0, 8'000.0}) {
    SCOPED_TRACE(rate);
    const std::size_t chunk = chunk_frames_for(static_cast<std::uint32_t>(rate));
    auto roomy = Resampler::create(rate, chunk);
    auto tiny = Resampler::create(rate, chunk);
    ASSERT_TRUE(roomy && tiny);
    std::vector<float> roomy_scratch(roomy->output_frames()), tiny_scratch(7);
    std::vector<float> a, b;
    const auto input = tone(rate, 2.0);
    std::size_t largest_call = 0;
    for (std::size_t at = 0; at + chunk <= input.size(); at += chunk) {
      std::span<const float> piece(input.data() + at, chunk);
      const std::size_t before = a.size();
      ASSERT_TRUE(roomy->process(piece, roomy_scratch, a));
      largest_call = std::max(largest_call, a.size() - before);
      ASSERT_TRUE(tiny->process(piece, tiny_scratch, b));
    }
    EXPECT_LT(largest_call, roomy->output_frames());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
    // Nearly two seconds of 16 kHz output: only soxr's filter delay is still inside it.
    const double fed = double(input.size() / chunk * chunk) * 16'000.0 / rate;
    EXPECT_NEAR(double(a.size()), fed, 1'200.0);
    // A 440 Hz tone of amplitude 0.5 keeps its power (0.125 per sample) through the conversion.
    EXPECT_NEAR(energy(a, 2'000, 30'000) / 28'000.0, 0.125, 0.002);
  }
}

TEST(Resampler, ConvertKeepsIncompleteChunksForLater) {
  Microphone mic;
  mic.chunk_frames = chunk_frames_for(48'000);
  mic.resampler = Resampler::create(48'000, mic.chunk_frames);
  mic.resampled.assign(1, std::vector<float>(mic.resampler->output_frames()));
  const auto input = tone(48'000, 1.0);

  // Fewer samples than a chunk: nothing comes out, everything waits.
  auto out = convert_to_16k(mic, std::vector<float>(input.begin(), input.begin() + 500));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(mic.pending.size(), 500u);

  // Odd-sized takes: the chunk boundaries fall inside takes, and the result equals feeding whole chunks.
  std::vector<float> total;
  std::size_t at = 500;
  for (std::size_t step : {1'337u, 960u, 5u, 4'000u, 77u}) {
    auto piece = convert_to_16k(mic, std::vector<float>(input.begin() + at, input.begin() + at + step));
    total.insert(total.end(), piece.begin(), piece.end());
    at += step;
  }
  EXPECT_EQ(mic.pending.size(), at % mic.chunk_frames);

  auto reference = Resampler::create(48'000, mic.chunk_frames);
  std::vector<float> scratch(reference->output_frames()), expected;
  for (std::size_t c = 0; c + mic.chunk_frames <= at; c += mic.chunk_frames)
    reference->process(std::span<const float>(input.data() + c, mic.chunk_frames), scratch, expected);
  EXPECT_EQ(total, expected);
}

TEST(Resampler, SixteenKilohertzPassesThroughUnchanged) {
  Microphone mic;
  mic.chunk_frames = 320;
  mic.resampled.assign(1, {});
  std::vector<float> taken = {0.25f, -0.5f, 1.0f};
  EXPECT_EQ(convert_to_16k(mic, taken), taken);
  EXPECT_TRUE(mic.pending.empty());
}

}  // namespace
}  // namespace lumen::mic

/*
 * Checks the mel feature extraction against two references: a slow double-precision version
 * written out in naive(), and stored results for a realistic configuration. small() makes
 * configurations and noise() repeatable samples; build() turns a configuration into a front end,
 * mel_features() runs it, and expect_close() compares the matrices. A matrix is stored row by row,
 * one row for each mel band, with a column for each frame plus a last column of zeros.
 */
#include "core/mel/mel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <numbers>

#include "core/asr/model.h"
#include "test_paths.h"

namespace lumen::core {
namespace {

MelFrontEnd build(MelConfig config) {
  auto built = MelFrontEnd::create(std::move(config));
  if (auto* failed = std::get_if<AppError>(&built)) ADD_FAILURE() << failed->display();
  // ADD_FAILURE does not return, so after an error std::get throws and ends the test here.
  return std::move(std::get<MelFrontEnd>(built));
}

// The algorithm written out directly, with a plain DFT, for small configurations.
std::vector<double> naive(const MelConfig& c, const std::vector<float>& x) {
  // Only whole hops count as frames: 10 samples with hop 4 give 2. Integer division gives 5 bins
  // for an n_fft of 8 and also of 9.
  const std::size_t n = c.n_fft, frames = x.size() / c.hop_length, bins = n / 2 + 1;
  std::vector<double> window(n, 0.0);
  // With n 8 and a window of 5 the offset is 3 / 2 = 1, so the weights fill slots 1 to 5, with one
  // zero before and two after.
  for (std::size_t j = 0; j < c.win_length; ++j) window[(n - c.win_length) / 2 + j] = c.window[j];
  // The n extra zeros put n / 2 of silence before the signal and the rest after it. The last frame
  // starts at most at x.size() - hop_length, so its n samples stay inside the buffer.
  std::vector<double> y(x.size() + n, 0.0);
  // The first sample has no predecessor for the pre-emphasis filter, so it goes in unchanged.
  y[n / 2] = x[0];
  for (std::size_t i = 1; i < x.size(); ++i) y[n / 2 + i] = double(x[i]) - c.preemph * double(x[i - 1]);
  std::vector<double> m(c.n_mels * frames, 0.0);
  for (std::size_t i = 0; i < frames; ++i) {
    std::vector<double> power(bins);
    for (std::size_t k = 0; k < bins; ++k) {
      std::complex<double> sum = 0;
      for (std::size_t j = 0; j < n; ++j) {
        sum += y[i * c.hop_length + j] * window[j] * std::polar(1.0, -2.0 * std::numbers::pi * double(j * k) / double(n));
      }
      // std::norm is the squared magnitude, so this is already power and needs no squaring.
      power[k] = std::norm(sum);
    }
    // Stops at the shorter of the two counts: surplus filter rows are ignored, and bands without a
    // row keep the 0 they started with and skip the logarithm.
    for (std::size_t r = 0; r < c.fb.size() && r < c.n_mels; ++r) {
      double s = 0;
      for (std::size_t k = 0; k < std::min(c.fb[r].size(), bins); ++k) s += c.fb[r][k] * power[k];
      m[r * frames + i] = std::log(s + c.log_guard);
    }
  }
  std::vector<double> out(c.n_mels * (frames + 1), 0.0);
  for (std::size_t r = 0; r < c.n_mels && frames > 0; ++r) {
    double mean = 0, var = 0;
    for (std::size_t i = 0; i < frames; ++i) mean += m[r * frames + i];
    mean /= double(frames);
    for (std::size_t i = 0; i < frames; ++i) var += std::pow(m[r * frames + i] - mean, 2);
    // The sample deviation divides by frames - 1, which would be zero for a single frame, so that
    // case is set to 0. Below, std_eps then keeps the division defined.
    const double sd = frames >= 2 ? std::sqrt(var / double(frames - 1)) : 0.0;
    for (std::size_t i = 0; i < frames; ++i) out[r * (frames + 1) + i] = (m[r * frames + i] - mean) / (sd + c.std_eps);
  }
  return out;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, so the same seed gives the same samples on each run. The middle
    // 16 bits are scaled to the range from -0.5 up to, but not including, 0.5.
    seed = seed * 1103515245u + 12345u;
    x[i] = float((seed >> 8) & 0xFFFF) / 65536.0f - 0.5f;
  }
  return x;
}

void expect_close(const std::vector<float>& got, const std::vector<double>& want, const char* what) {
  // A fatal failure leaves only this helper; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double error = std::abs(double(got[i]) - want[i]);
    // Either bound is enough: the absolute one decides for values up to 10, the relative one
    // beyond that. A NaN fails both, so NaN results need a check of their own.
    ASSERT_TRUE(error <= 1e-4 || error <= 1e-5 * std::abs(want[i]))
        << what << " element " << i << ": " << got[i] << " vs " << want[i];
  }
}

MelConfig small(std::size_t n_fft, std::size_t win_length, std::size_t hop, std::size_t n_mels) {
  MelConfig c;
  c.n_fft = n_fft, c.win_length = win_length, c.hop_length = hop, c.n_mels = n_mels;
  c.preemph = 0.97, c.log_guard = 1e-6, c.std_eps = 1e-5;
  // The weights rise from 0.5 in steps of 0.1, so a shifted or reversed window changes the result.
  for (std::size_t j = 0; j < win_length; ++j) c.window.push_back(0.5 + 0.1 * double(j));
  const std::size_t bins = n_fft / 2 + 1;
  for (std::size_t r = 0; r < n_mels; ++r) {
    std::vector<double> row(bins, 0.0);
    // Each band weighs two neighbouring bins, 1 and 0.5, and the remainder wraps the index when
    // there are more bands than bins.
    row[r % bins] = 1.0;
    row[(r + 1) % bins] = 0.5;
    c.fb.push_back(row);
  }
  return c;
}

TEST(MelFrontEnd, CentresTheWindowWithTheSpareZeroAtTheEnd) {
  MelConfig c = small(8, 5, 4, 2);
  c.window = {1, 2, 3, 4, 5};
  const MelFrontEnd front_end = build(c);
  EXPECT_EQ(front_end.centred_window(), (std::vector<double>{0, 1, 2, 3, 4, 5, 0, 0}));
  EXPECT_EQ(front_end.mel_config(), c);  // kept exactly as read

  // Worked layout: L = 10 gives T = 2 and three values per row, the third 0.
  const auto x = noise(10, 3);
  const MelFeatures features = mel_features(front_end, x);
  EXPECT_EQ(features.frames, 2u);
  ASSERT_EQ(features.matrix.size(), 2u * 3u);
  EXPECT_EQ(features.matrix[2], 0.0f);
  EXPECT_EQ(features.matrix[5], 0.0f);
  expect_close(features.matrix, naive(c, x), "worked layout");
}

TEST(MelFrontEnd, RefusesWhatCannotBeBuilt) {
  MelConfig longer = small(8, 5, 4, 2);
  longer.win_length = 9;
  // The weights are lengthened along with win_length, so the only thing wrong is a window longer
  // than the FFT. The other three cases likewise break one rule each: a weight too few, a hop of 0
  // and an n_fft of 0.
  longer.window.assign(9, 1.0);
  MelConfig mismatch = small(8, 5, 4, 2);
  mismatch.window.pop_back();
  MelConfig no_hop = small(8, 5, 4, 2);
  no_hop.hop_length = 0;
  MelConfig no_fft = small(0, 0, 4, 0);
  for (const MelConfig& c : {longer, mismatch, no_hop, no_fft}) {
    auto built = MelFrontEnd::create(c);
    ASSERT_TRUE(std::holds_alternative<AppError>(built));
    EXPECT_EQ(std::get<AppError>(built).kind(), AppError::Kind::Invalid);
  }
}

TEST(MelFeatures, MatchesTheAlgorithmOnSmallConfigurations) {
  struct Case {
    std::size_t n_fft, win, hop, mels, samples;
  };
  const Case cases[] = {
      {8, 5, 4, 3, 40},    // even n_fft, odd difference
      {9, 6, 3, 4, 31},    // odd n_fft: (9 + 1) / 2 bins
      {16, 16, 5, 2, 50},  // window as long as the FFT
      {7, 2, 1, 2, 12},    // hop 1
      {8, 8, 4, 2, 12},    // exact multiple: T = 3, the last frame at 8
  };
  for (const Case& k : cases) {
    const MelConfig c = small(k.n_fft, k.win, k.hop, k.mels);
    const auto x = noise(k.samples, unsigned(k.samples));
    const MelFeatures got = mel_features(build(c), x);
    EXPECT_EQ(got.frames, k.samples / k.hop);
    expect_close(got.matrix, naive(c, x), "small configuration");
  }
}

TEST(MelFeatures, EdgeCases) {
  // Fewer samples than the hop: T = 0, one column of zeros.
  const MelConfig c = small(8, 5, 4, 3);
  const MelFrontEnd front_end = build(c);
  const MelFeatures none = mel_features(front_end, noise(3, 1));
  // Three samples do not fill one hop of 4, yet the matrix still has its zero column: 3 bands
  // times 1.
  EXPECT_EQ(none.frames, 0u);
  EXPECT_EQ(none.matrix, std::vector<float>(3, 0.0f));

  // T = 1: sd is 0, so with std_eps > 0 every feature is exactly 0.
  const MelFeatures one = mel_features(front_end, noise(5, 2));
  EXPECT_EQ(one.frames, 1u);
  EXPECT_EQ(one.matrix, std::vector<float>(6, 0.0f));

  // L = 1 with hop 1: the single unfiltered sample at n_fft / 2.
  const MelConfig c1 = small(8, 5, 1, 2);
  const std::vector<float> single{0.25f};
  expect_close(mel_features(build(c1), single).matrix, naive(c1, single), "one sample");

  // Filterbank rows: a longer row's extra weights are ignored, an empty row gives ln(log_guard) (so 0
  // after normalisation), rows missing up to n_mels stay 0, rows past n_mels are not used.
  MelConfig rows = small(8, 5, 4, 4);
  // The copy keeps row 0 at its 5 real weights while the other gets 20, so equal results show that
  // weights past the last bin have no effect.
  MelConfig trimmed = rows;
  rows.fb[0].resize(20, 7.0);
  rows.fb[1].clear();
  rows.fb.resize(3);
  trimmed.fb[1].clear();
  trimmed.fb.resize(3);
  const auto x = noise(41, 9);
  const MelFeatures got = mel_features(build(rows), x);
  expect_close(got.matrix, naive(trimmed, x), "filterbank rows");
  for (std::size_t i = 0; i <= got.frames; ++i) {
    EXPECT_EQ(got.matrix[1 * (got.frames + 1) + i], 0.0f);
    EXPECT_EQ(got.matrix[3 * (got.frames + 1) + i], 0.0f);
  }
  MelConfig extra = trimmed;
  extra.n_mels = 2;
  extra.fb.push_back(std::vector<double>(5, 1.0));
  EXPECT_EQ(mel_features(build(extra), x).matrix.size(), 2u * (got.frames + 1));

  // A NaN sample makes every frame it touches NaN, zero weights included, exactly as the plain sum.
  auto poisoned = noise(41, 10);
  poisoned[20] = std::nanf("");
  MelConfig zero_row = small(8, 5, 4, 2);
  zero_row.fb[1].assign(5, 0.0);
  const MelFeatures nan = mel_features(build(zero_row), poisoned);
  // Zero weights still carry the NaN, since 0 * NaN is NaN; skipping them as a shortcut would
  // break this. Frame 0 covers samples up to 3 and never touches sample 20, but the row's mean
  // becomes NaN and spreads it to each frame of the row.
  EXPECT_TRUE(std::isnan(nan.matrix[1 * (nan.frames + 1)]));
}

TEST(MelFeatures, MatchesTheNumpyReferenceOnARealisticConfiguration) {
  auto config = parse_mel_config(testing::slurp(testing::model("words") / "features.json"));
  ASSERT_TRUE(std::holds_alternative<MelConfig>(config));
  ASSERT_EQ(std::get<MelConfig>(config).n_mels, 128u);
  // One front end serves all four inputs, so state left over from one call would show up in the
  // next.
  const MelFrontEnd front_end = build(std::get<MelConfig>(config));
  const auto dir = testing::fixtures() / "mel";
  for (const char* name : {"random", "random_odd", "silence", "sine"}) {
    const std::string in = testing::slurp(dir / (std::string(name) + ".in.f32"));
    const std::string ref = testing::slurp(dir / (std::string(name) + ".ref.f64"));
    ASSERT_FALSE(in.empty()) << name;
    // The inputs are raw 32-bit floats and the references raw 64-bit doubles, copied in the
    // machine's own byte order.
    std::vector<float> x(in.size() / sizeof(float));
    std::memcpy(x.data(), in.data(), in.size());
    std::vector<double> want(ref.size() / sizeof(double));
    std::memcpy(want.data(), ref.data(), ref.size());
    const MelFeatures got = mel_features(front_end, x);
    // The 160 has to agree with the hop length in features.json.
    EXPECT_EQ(got.frames, x.size() / 160);
    expect_close(got.matrix, want, name);
  }
}

}  // namespace
}  // namespace lumen::core

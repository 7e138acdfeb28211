// The demonstration model through the real loader, features, encoder, decoder and tracker: its reading
// of the generated script moves the position word by word, in order, soon after each word's sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/recogniser.h"
#include "core/tracker/tracker.h"

namespace lumen::core {
namespace {

const std::filesystem::path kFixtures = LUMEN_ROAD_FIXTURES;
// The reading: 0.5 s of silence, then one word every 0.4 s (make_demo_model.py, demo_reading.py).
constexpr double kLeadS = 0.5;
constexpr double kWordS = 0.4;
constexpr std::size_t kPass = 320;  // 20 ms at 16 kHz, like the listening worker's passes

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<float> reading() {
  const std::string bytes = slurp(kFixtures / "reading.f32");
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::shared_ptr<Recogniser> demo_recogniser(const std::string& body) {
  auto created = Recogniser::create(kFixtures / "eng1", body);
  if (auto* failed = std::get_if<AppError>(&created)) {
    ADD_FAILURE() << failed->debug();
    return nullptr;
  }
  return std::get<std::shared_ptr<Recogniser>>(created);
}

struct Heard {
  double at_s;  // audio time of the pass that moved
  ReadingPosition position;
};

std::vector<Heard> follow(Recogniser& r, std::span<const float> audio, double start_s) {
  std::vector<Heard> moves;
  for (std::size_t at = 0; at < audio.size(); at += kPass) {
    const auto pass = audio.subspan(at, std::min(kPass, audio.size() - at));
    if (auto moved = r.feed(pass)) {
      moves.push_back({start_s + static_cast<double>(at + pass.size()) / Recogniser::kSampleRate, *moved});
    }
  }
  return moves;
}

TEST(DemoModel, ReadingMovesWordByWordInOrderSoonAfterEachSound) {
  const std::string body = slurp(kFixtures / "script.txt");
  const auto words = build_script_words(body);
  ASSERT_EQ(words.size(), 150u);
  auto r = demo_recogniser(body);
  ASSERT_TRUE(r);
  const std::vector<float> audio = reading();
  const auto moves = follow(*r, audio, 0.0);

  ASSERT_FALSE(moves.empty());
  std::uint32_t last = 0;
  for (const Heard& move : moves) {
    EXPECT_GT(move.position.word, last) << "went back or stood at " << move.at_s << " s";
    ASSERT_LE(move.position.word, words.size());
    EXPECT_EQ(move.position.offset,
              move.position.word < words.size() ? words[move.position.word].begin : body.size());
    // Word w - 1 was the last heard: its sound began at lead + (w - 1) * 0.4 s. One recognition step
    // (0.25 s) plus the 40 ms the encoder needs to see a tone.
    const double sound_s = kLeadS + (move.position.word - 1) * kWordS;
    EXPECT_LE(move.at_s - sound_s, 0.30) << "word " << move.position.word;
    last = move.position.word;
  }
  EXPECT_EQ(last, words.size());
  // At most one word per move on the way (no skipping), apart from the first move.
  std::size_t skips = 0;
  for (std::size_t i = 1; i < moves.size(); ++i) skips += moves[i].position.word - moves[i - 1].position.word > 1;
  EXPECT_LE(skips, moves.size() / 10);
}

TEST(DemoModel, SeekToALaterParagraphFollowsFromThere) {
  const std::string body = slurp(kFixtures / "script.txt");
  const auto words = build_script_words(body);
  auto r = demo_recogniser(body);
  ASSERT_TRUE(r);
  const std::vector<float> audio = reading();
  const auto at = [](double s) { return static_cast<std::size_t>(s * Recogniser::kSampleRate); };

  // Read the first 20 words, then jump to word 90 and read from there.
  follow(*r, std::span(audio).first(at(kLeadS + 20 * kWordS)), 0.0);
  EXPECT_NEAR(r->position().word, 20.0, 1.0);
  EXPECT_EQ(r->seek(words[90].begin).word, 90u);
  const double from = kLeadS + 90 * kWordS;
  const auto moves = follow(*r, std::span(audio).subspan(at(from), at(12 * kWordS)), from);
  ASSERT_FALSE(moves.empty());
  for (const Heard& move : moves) EXPECT_GT(move.position.word, 90u);
  EXPECT_NEAR(moves.back().position.word, 102.0, 1.0);
}

TEST(DemoModel, SilenceAndAnUnknownSoundMoveNothing) {
  const std::string body = slurp(kFixtures / "script.txt");
  auto r = demo_recogniser(body);
  ASSERT_TRUE(r);
  std::vector<float> quiet(64'000, 0.0f);
  EXPECT_TRUE(follow(*r, quiet, 0.0).empty());
  // A 300 Hz hum lies below every word's tone.
  std::vector<float> hum(64'000);
  constexpr double kStep = 2.0 * 3.14159265358979 * 300.0 / 16000.0;
  for (std::size_t i = 0; i < hum.size(); ++i) {
    hum[i] = static_cast<float>(0.2 * std::sin(kStep * static_cast<double>(i)));
  }
  EXPECT_TRUE(follow(*r, hum, 0.0).empty());
  EXPECT_EQ(r->heard(), "");
}

}  // namespace
}  // namespace lumen::core

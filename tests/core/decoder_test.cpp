#include "core/asr/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_paths.h"

namespace lumen::core {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

AsrModel load(const std::string& name) {
  auto model = load_asr_model(testing::model(name));
  if (auto* failed = std::get_if<AppError>(&model)) {
    ADD_FAILURE() << failed->debug();
    std::abort();
  }
  return std::move(std::get<AsrModel>(model));
}

// `frames` one-hot frames of width `width`: frame t selects the joint table's row t.
EncoderOutput one_hot(std::size_t width, std::size_t frames) {
  EncoderOutput out;
  out.width = width;
  out.frames = frames;
  out.data.assign(width * width, 0.0f);
  for (std::size_t t = 0; t < width; ++t) out.data[t * width + t] = 1.0f;
  return out;
}

std::vector<std::uint64_t> ids_of(const std::variant<std::vector<std::uint64_t>, AppError>& result) {
  if (auto* failed = std::get_if<AppError>(&result)) {
    ADD_FAILURE() << failed->debug();
    return {};
  }
  return std::get<std::vector<std::uint64_t>>(result);
}

TEST(JointChoice, FirstStrictMaximumOfEachGroup) {
  const Meta meta{2, {0, 1, 2}, 3, 1, 1};
  struct Case {
    std::vector<float> logits;
    std::uint64_t token, duration;
  };
  const Case cases[] = {
      {{1, 3, 3, /**/ 0, 5, 5}, 1, 1},           // ties: the lower index
      {{kNaN, kNaN, kNaN, /**/ kNaN, kNaN, kNaN}, 0, 0},
      {{-kInf, -kInf, -kInf, /**/ -kInf, -kInf, 1}, 0, 2},
      {{kNaN, 2, kNaN, /**/ 1, kNaN, 2}, 1, 2},  // NaN is never chosen
      {{0, 0, 9, /**/ 9, 0, 0}, 2, 1},           // blank with duration 0 counts as 1
      {{0, 0, 9, /**/ 0, 0, 9}, 2, 2},
      {{0, 9, 0}, 1, 0},                         // no duration logits: the first entry of durations
  };
  for (const Case& c : cases) {
    auto choice = choose(meta, c.logits);
    ASSERT_TRUE(std::holds_alternative<JointChoice>(choice));
    EXPECT_EQ(std::get<JointChoice>(choice).token, c.token);
    EXPECT_EQ(std::get<JointChoice>(choice).duration, c.duration);
  }
  // Too few logits, or a duration logit without an entry in durations: a speech failure, not a crash.
  const std::vector<float> two{1, 2};
  const std::vector<float> five{0, 0, 0, 0, 0, 0, 0, 9};
  for (const auto* logits : {&two, &five}) {
    auto choice = choose(meta, *logits);
    ASSERT_TRUE(std::holds_alternative<AppError>(choice));
    EXPECT_TRUE(std::get<AppError>(choice).text().starts_with("Speech recognition failed: "));
  }
}

TEST(TokenText, PiecesSpacesAndWhiteSpace) {
  const std::vector<std::string> vocab{"\u2581the", "\u2581cat", "s", "a\u00a0b", "\u3000c ", "\u2581", "\u2581\u2581x"};
  const std::pair<std::vector<std::uint64_t>, std::string> cases[] = {
      {{0, 1, 2}, "the cats"},
      {{0, 99, 1, 7}, "the cat"},  // ids past the vocabulary add nothing
      {{3, 4}, "a b c"},           // U+00A0 and U+3000 split words
      {{5, 5}, ""},
      {{}, ""},
      {{6, 2, 0}, "xs the"},
  };
  for (const auto& [ids, text] : cases) EXPECT_EQ(tokens_to_text(ids, vocab), text);
}

TEST(Decoder, ForcedSequenceGivesTheCats) {
  const AsrModel model = load("cats");
  // Frame 0 "▁the" (duration 1); frame 1 "▁cat" and "s" (duration 0), then the blank with duration 0,
  // which moves one frame; frame 2 the blank with duration 2, which ends the search.
  EXPECT_EQ(ids_of(decode_tokens(model, one_hot(4, 4))), (std::vector<std::uint64_t>{0, 1, 2}));
  auto text = decode_tdt(model, one_hot(4, 4));
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  EXPECT_EQ(std::get<std::string>(text), "the cats");
}

TEST(Decoder, MaxSymbolsBoundsEmissionsAtOneFrame) {
  AsrModel model = load("repeat");  // token 0 with duration 0, at every frame
  const std::pair<std::uint64_t, std::size_t> cases[] = {{3, 6}, {1, 2}, {0, 2}, {2, 4}};
  for (const auto& [max_symbols, count] : cases) {
    model.meta.max_symbols = max_symbols;
    EXPECT_EQ(ids_of(decode_tokens(model, one_hot(4, 2))), std::vector<std::uint64_t>(count, 0)) << max_symbols;
  }
}

TEST(Decoder, DurationTwoSkipsAFrameAndTheCountStartsAgain) {
  AsrModel model = load("skip");
  model.meta.max_symbols = 2;
  // Frame 0: "a" with duration 2 (frame 1, which would emit, is never run); frame 2: "b" twice, then on.
  EXPECT_EQ(ids_of(decode_tokens(model, one_hot(4, 4))), (std::vector<std::uint64_t>{0, 1, 1}));
}

TEST(Decoder, ZeroFramesStillRunThePredictionNetworkOnce) {
  AsrModel model = load("cats");
  EXPECT_TRUE(ids_of(decode_tokens(model, one_hot(4, 0))).empty());
  // With a state shape the network refuses, the one prediction run on the blank fails even then.
  model.meta.pred_hidden = 5;
  auto failed = decode_tdt(model, one_hot(4, 0));
  ASSERT_TRUE(std::holds_alternative<AppError>(failed));
  EXPECT_TRUE(std::get<AppError>(failed).text().starts_with("Speech recognition failed: "));
}

TEST(Decoder, WrongLengthStateIsRefusedAtTheNextStep) {
  const AsrModel model = load("bad_state");  // h_out has twice the length of h
  const std::vector<float> zeros(4, 0.0f);
  auto first = pred_step(model, 2, zeros, zeros);
  ASSERT_TRUE(std::holds_alternative<PredOutput>(first));
  EXPECT_EQ(std::get<PredOutput>(first).h.size(), 8u);
  // The first frame emits a token; the prediction step after it is refused, and no text is made.
  auto text = decode_tdt(model, one_hot(4, 4));
  ASSERT_TRUE(std::holds_alternative<AppError>(text));
  EXPECT_EQ(std::get<AppError>(text).kind(), AppError::Kind::Speech);
  EXPECT_TRUE(std::get<AppError>(text).text().starts_with("Speech recognition failed: ")) << std::get<AppError>(text).text();
}

TEST(Decoder, PredictionStepCarriesTheState) {
  const AsrModel model = load("cats");
  const std::vector<float> h{1, 2, 3, 4}, c{5, 6, 7, 8};
  auto out = pred_step(model, 1, h, c);
  ASSERT_TRUE(std::holds_alternative<PredOutput>(out));
  EXPECT_EQ(std::get<PredOutput>(out).g, (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(std::get<PredOutput>(out).h, (std::vector<float>{2, 3, 4, 5}));
  EXPECT_EQ(std::get<PredOutput>(out).c, c);
  // An id that does not fit a signed 64-bit integer becomes 0.
  auto big = pred_step(model, std::numeric_limits<std::uint64_t>::max(), h, c);
  ASSERT_TRUE(std::holds_alternative<PredOutput>(big));
  EXPECT_EQ(std::get<PredOutput>(big).g, (std::vector<float>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace lumen::core

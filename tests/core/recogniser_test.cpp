#include "core/recogniser.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_paths.h"

namespace lumen::core {
namespace {

// "w0 w1 ... w39", each word three or four UTF-16 units on.
std::string script() {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "W" + std::to_string(i) + (i % 5 == 4 ? ".\n" : " ");
  return body;
}

std::shared_ptr<Recogniser> make(const std::string& model, std::string body) {
  auto created = Recogniser::create(testing::model(model), std::move(body));
  if (auto* failed = std::get_if<AppError>(&created)) {
    ADD_FAILURE() << failed->debug();
    std::abort();
  }
  return std::get<std::shared_ptr<Recogniser>>(created);
}

std::string words_up_to(int last) {
  std::string text;
  for (int i = 0; i <= last; ++i) text += (i ? " w" : "w") + std::to_string(i);
  return text;
}

const std::vector<float> kQuiet(100'000, 0.01f);

std::optional<ReadingPosition> feed(Recogniser& r, std::size_t n) {
  return r.feed(std::span<const float>(kQuiet).first(n));
}

TEST(Recogniser, RecognisesEveryFourThousandSamples) {
  auto r = make("words", script());
  EXPECT_EQ(feed(*r, 3999), std::nullopt);
  EXPECT_EQ(r->heard(), "");
  // One more sample: the window (4,000 samples, 25 feature frames) gives one word, which is the next.
  EXPECT_EQ(feed(*r, 1), (ReadingPosition{1, 3}));
  EXPECT_EQ(r->heard(), "w0");
  EXPECT_EQ(feed(*r, 4000), (ReadingPosition{2, 6}));
  EXPECT_EQ(r->heard(), "w0 w1");
  EXPECT_EQ(r->position(), (ReadingPosition{2, 6}));
}

TEST(Recogniser, OneStepPerBatchAndTheWindowKeepsTheLastSixtyFourThousand) {
  auto r = make("words", script());
  // 10,000 samples in one batch: one step, and the count starts again from 0.
  EXPECT_EQ(feed(*r, 10'000), (ReadingPosition{2, 6}));
  EXPECT_EQ(r->heard(), "w0 w1");
  EXPECT_EQ(feed(*r, 3999), std::nullopt);
  EXPECT_EQ(r->heard(), "w0 w1");
  feed(*r, 1);
  EXPECT_EQ(r->heard(), "w0 w1 w2");  // 14,000 samples

  // 100,000 samples in all: the window holds 64,000, which the counting encoder turns into 16 words.
  feed(*r, 86'000);
  EXPECT_EQ(r->heard(), words_up_to(15));
  // A step with the same text moves nothing.
  EXPECT_EQ(feed(*r, 4000), std::nullopt);
  EXPECT_EQ(r->heard(), words_up_to(15));
  // A batch longer than the window keeps only its own last 64,000 samples.
  feed(*r, 70'000);
  EXPECT_EQ(r->heard(), words_up_to(15));
}

TEST(Recogniser, SeekIsALowerBoundOnWordStarts) {
  auto r = make("words", "Hello, world.");
  EXPECT_EQ(r->seek(0), (ReadingPosition{0, 0}));
  EXPECT_EQ(r->seek(3), (ReadingPosition{1, 7}));  // inside "Hello,": the next word
  EXPECT_EQ(r->seek(7), (ReadingPosition{1, 7}));
  EXPECT_EQ(r->seek(8), (ReadingPosition{2, 13}));  // past the last word: the body's length
  EXPECT_EQ(r->seek(4'000'000'000u), (ReadingPosition{2, 13}));
  EXPECT_EQ(r->position(), (ReadingPosition{2, 13}));

  auto emoji = make("words", "hi \U0001F600");
  EXPECT_EQ(emoji->seek(1), (ReadingPosition{1, 5}));  // the emoji counts two units

  auto none = make("words", " \u2014 ");
  EXPECT_EQ(none->seek(0), (ReadingPosition{0, 3}));
  EXPECT_EQ(feed(*none, 8000), std::nullopt);
  EXPECT_EQ(none->heard(), "w0 w1");  // recognised, but there is nothing to move through
}

TEST(Recogniser, SeekEmptiesTheWindowAndTheTranscript) {
  auto r = make("words", script());
  feed(*r, 12'000);
  EXPECT_EQ(r->heard(), "w0 w1 w2");
  EXPECT_EQ(r->position(), (ReadingPosition{3, 9}));
  EXPECT_EQ(feed(*r, 2000), std::nullopt);  // half a step, dropped by the seek
  EXPECT_EQ(r->seek(0), (ReadingPosition{0, 0}));
  EXPECT_EQ(r->heard(), "");
  EXPECT_EQ(feed(*r, 3999), std::nullopt);
  // The first step after the seek sees a 4,000-sample window again; its text is a change.
  EXPECT_EQ(feed(*r, 1), (ReadingPosition{1, 3}));
  EXPECT_EQ(r->heard(), "w0");
}

TEST(Recogniser, AFailedStepBecomesTheTranscript) {
  auto r = make("bad_encoder", script());
  EXPECT_EQ(feed(*r, 4000), std::nullopt);
  EXPECT_TRUE(r->heard().starts_with("Speech recognition failed: ")) << r->heard();
  EXPECT_EQ(r->position(), (ReadingPosition{0, 0}));
  EXPECT_EQ(feed(*r, 4000), std::nullopt);
  EXPECT_TRUE(r->heard().starts_with("Speech recognition failed: "));
}

TEST(Recogniser, CreationFailsWithTheLoadersError) {
  auto created = Recogniser::create(testing::fixtures() / "no such folder", "text");
  ASSERT_TRUE(std::holds_alternative<AppError>(created));
  EXPECT_EQ(std::get<AppError>(created), AppError::speech("The speech model is missing features.json."));
}

TEST(Recogniser, SeeksFromAnotherThreadWaitForTheStep) {
  auto r = make("words", script());
  std::thread seeker([r] {
    for (int i = 0; i < 50; ++i) {
      const ReadingPosition p = r->seek(static_cast<std::uint32_t>(i % 7));
      EXPECT_LE(p.word, 3u);
    }
  });
  for (int i = 0; i < 50; ++i) feed(*r, 4000);
  seeker.join();
  const ReadingPosition p = r->position();
  EXPECT_LE(p.word, 40u);
}

}  // namespace
}  // namespace lumen::core

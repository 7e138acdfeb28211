// The voice commands over a real Recogniser (the engine's "words" test model: every 4,000 samples of
// audio add the next word "w0", "w1", ... to the transcript, whatever the audio is).
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "core/recogniser.h"
#include "desktop/runtime/runtime.h"
#include "desktop/state/app_state.h"
#include "desktop/store/scripts.h"
#include "desktop/voice/voice.h"
#include "desktop/voice/voice_commands.h"
#include "tests/mic/log_capture.h"
#include "tests/mic/pulse_server.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/voice_fixture.h"

namespace lumen::desktop {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using test::call;
using test::voice_states;
using test::LogCapture;

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { start(test::test_models() / "words"); }

  void start(const std::filesystem::path& model_dir) {
    auto store = Store::create(data_.path(), data_.path() / "recordings");
    ASSERT_TRUE(store.ok());
    store_ = store.value();
    state_ = std::make_shared<AppState>(model_dir, store_);
    app_.manage(state_);
  }

  std::string new_script(std::string body) {
    auto created = create_script_file(*store_);
    EXPECT_TRUE(created.ok());
    auto id = created.value().id;
    EXPECT_TRUE(save_script_file(*store_, id, "Title", std::move(body)).ok());
    return id;
  }

  lumen::testing::Answer prepare(const std::string& id) {
    return call(app_, commands::voice_prepare, "voice_prepare", Json{{"scriptId", id}});
  }
  // Arguments as the page's JSON text arrives, so numbers have the types the parser gives them.
  lumen::testing::Answer listen(const std::string& offset) {
    return call(app_, commands::voice_listen, "voice_listen", Json::parse(R"({"offset":)" + offset + "}"));
  }
  lumen::testing::Answer seek(const std::string& offset) {
    return call(app_, commands::voice_seek, "voice_seek", Json::parse(R"({"offset":)" + offset + "}"));
  }
  lumen::testing::Answer pause() { return call(app_, commands::voice_pause, "voice_pause"); }
  std::string status() { return call(app_, commands::voice_status, "voice_status").value().dump(); }

  std::shared_ptr<core::Recogniser> engine() {
    auto voice = state_->voice.lock();
    return voice->session ? voice->session->recogniser : nullptr;
  }

  void TearDown() override {
    // No worker may outlive the state it reports to.
    if (state_) stop_listening(state_->voice);
  }

  lumen::testing::TempDir data_;
  std::shared_ptr<const Store> store_;
  std::shared_ptr<AppState> state_;
  lumen::testing::FakeApp app_;
};

// Tests that must never reach a real sound server: the microphone always fails to open.
class VoiceWithoutMicrophone : public VoiceTest {
 protected:
  test::MissingServer missing_;
};

bool ends_with(const std::vector<std::string>& v, const std::string& last) { return !v.empty() && v.back() == last; }

TEST_F(VoiceWithoutMicrophone, StatusStartsIdleAndMessagesAreEscapedOnlyWhereJsonNeedsIt) {
  EXPECT_EQ(status(), R"({"state":"idle"})");
  set_voice_status(state_->voice, app_, VoiceStatus::failed("Voice tracking isn't \"here\" \\ now"));
  EXPECT_EQ(status(), R"({"state":"failed","message":"Voice tracking isn't \"here\" \\ now"})");
  set_voice_status(state_->voice, app_, VoiceStatus::failed("Voice tracking isn't \"here\" \\ now"));
  // Setting an equal status sends the event again.
  EXPECT_EQ(voice_states(app_), (std::vector<std::string>{"failed", "failed"}));
  app_.emit_fails = true;
  set_voice_status(state_->voice, app_, VoiceStatus::ready());
  EXPECT_EQ(status(), R"({"state":"ready"})");
}

TEST_F(VoiceWithoutMicrophone, GenerationsAdvanceOnlyWithAPreparedSession) {
  LogCapture logs;
  auto first_seek = seek("5");
  EXPECT_TRUE(first_seek.resolved());
  EXPECT_EQ(first_seek.value(), 0);
  auto early = listen("0");
  EXPECT_FALSE(early.resolved());
  EXPECT_EQ(early.value(), "Voice tracking isn't available.");
  EXPECT_EQ(seek("0").value(), 0);
  EXPECT_TRUE(logs.starting_with("seek to").empty());
  EXPECT_TRUE(logs.starting_with("listening").empty());

  const auto id = new_script("w0 w1 w2 w3");
  ASSERT_TRUE(prepare(id).resolved());
  auto started = listen("0");
  ASSERT_TRUE(started.resolved()) << started.value();
  EXPECT_EQ(started.value(), 1);
  EXPECT_EQ(seek("3").value(), 2);
  EXPECT_EQ(listen("100").value(), 3);
  EXPECT_EQ(logs.starting_with("seek to offset 3: word 1 (generation 2)", std::string(log::kVoice)).size(), 1u);
  // Past the end of the body the engine stands after the last word.
  EXPECT_EQ(logs.starting_with("seek to offset 100: word 4 (generation 3)").size(), 1u);
  EXPECT_EQ(logs.starting_with("listening").size(), 2u);

  // A malformed offset is the shell's error and changes nothing.
  for (const char* bad : {"-1", "1.5", "\"3\"", "4294967296", "null"}) {
    auto refused = listen(bad);
    EXPECT_FALSE(refused.resolved());
    EXPECT_EQ(refused.value().get<std::string>().rfind("invalid args `offset` for command `voice_listen`", 0), 0u)
        << refused.value();
  }
  EXPECT_EQ(seek("0").value(), 4);
}

TEST_F(VoiceWithoutMicrophone, PrepareSkipsAnUnchangedScriptAndReloadsAChangedOne) {
  LogCapture logs;
  const auto id = new_script("w0 w1 w2");
  auto answer = prepare(id);
  EXPECT_TRUE(answer.resolved());
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(voice_states(app_), (std::vector<std::string>{"loading", "ready"}));
  EXPECT_EQ(logs.starting_with("recogniser loaded for script " + id + " in ", std::string(log::kVoice)).size(), 1u);
  auto first = engine();
  ASSERT_TRUE(first);

  EXPECT_TRUE(prepare(id).value().is_null());
  EXPECT_EQ(voice_states(app_).size(), 2u);  // no event at all
  EXPECT_EQ(engine(), first);

  ASSERT_TRUE(save_script_file(*store_, id, "Title", "w0 w1 w3").ok());
  EXPECT_TRUE(prepare(id).value().is_null());
  EXPECT_EQ(voice_states(app_), (std::vector<std::string>{"loading", "ready", "loading", "ready"}));
  EXPECT_NE(engine(), first);
  EXPECT_EQ(state_->voice.lock()->session->body, "w0 w1 w3");
  // Nobody else held the old engine, so the replacement released it.
  std::weak_ptr<core::Recogniser> old = first;
  first.reset();
  EXPECT_TRUE(old.expired());

  // A script that is gone answers its message and changes nothing.
  ASSERT_TRUE(delete_script_files(*store_, id).ok());
  auto gone = prepare(id);
  EXPECT_FALSE(gone.resolved());
  EXPECT_EQ(gone.value(), "That script no longer exists.");
  EXPECT_EQ(voice_states(app_).size(), 4u);
}

class VoiceWithoutModels : public VoiceWithoutMicrophone {
 protected:
  void SetUp() override { start(data_.path() / "no-models"); }
};

TEST_F(VoiceWithoutModels, MissingModelFolderFailsWithTheSpeechMessage) {
  LogCapture logs;
  const auto id = new_script("w0 w1");
  auto answer = prepare(id);
  EXPECT_FALSE(answer.resolved());
  EXPECT_EQ(answer.value(), "Voice tracking isn't available.");
  EXPECT_EQ(voice_states(app_), (std::vector<std::string>{"loading", "failed"}));
  EXPECT_EQ(status(), R"({"state":"failed","message":"Voice tracking isn't available."})");
  auto speech = logs.starting_with("speech: ", std::string(log::kState));
  ASSERT_EQ(speech.size(), 1u);
  EXPECT_NE(speech[0].find("features.json"), std::string::npos) << speech[0];
  EXPECT_EQ(engine(), nullptr);
  EXPECT_FALSE(listen("0").resolved());
}

TEST_F(VoiceWithoutMicrophone, MicFailedIsNeverCoveredByALateListening) {
  const auto id = new_script("w0 w1");
  ASSERT_TRUE(prepare(id).resolved());
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    auto started = listen("0");
    ASSERT_TRUE(started.resolved());
    ASSERT_TRUE(app_.wait_until([&](const auto& events) {
      int failed = 0;
      for (const auto& e : events) failed += e.name == "voice" && e.payload["state"] == "mic_failed";
      return failed == round;
    }));
    EXPECT_EQ(status(), R"({"state":"mic_failed","message":"No microphone found."})");
    EXPECT_TRUE(ends_with(voice_states(app_), "mic_failed"));
  }
  LogCapture logs;
  EXPECT_TRUE(pause().value().is_null());
  EXPECT_EQ(logs.starting_with("paused", std::string(log::kVoice)).size(), 1u);
  EXPECT_EQ(status(), R"({"state":"mic_failed","message":"No microphone found."})");
}

TEST_F(VoiceWithoutMicrophone, PauseTurnsOnlyListeningIntoReady) {
  const std::vector<std::pair<VoiceStatus, std::string>> table = {
      {VoiceStatus::idle(), R"({"state":"idle"})"},
      {VoiceStatus::loading(), R"({"state":"loading"})"},
      {VoiceStatus::ready(), R"({"state":"ready"})"},
      {VoiceStatus::failed("a"), R"({"state":"failed","message":"a"})"},
      {VoiceStatus::mic_failed("b"), R"({"state":"mic_failed","message":"b"})"},
      {VoiceStatus::listening(), R"({"state":"ready"})"},
  };
  for (const auto& [before, after] : table) {
    set_voice_status(state_->voice, app_, before);
    const auto events_before = app_.events().size();
    LogCapture logs;
    EXPECT_TRUE(pause().value().is_null());
    EXPECT_EQ(status(), after);
    EXPECT_EQ(logs.starting_with("paused").size(), 1u);
    const bool was_listening = before.state() == VoiceStatus::State::Listening;
    EXPECT_EQ(app_.events().size(), events_before + (was_listening ? 1 : 0));
  }
}

TEST_F(VoiceWithoutMicrophone, OverlappingPreparationsLeaveTheNewestRequest) {
  const auto a = new_script("w0 w1");
  const auto b = new_script("w2 w3");
  const auto c = new_script("w4 w5");
  std::vector<lumen::testing::Answer> results;
  for (const auto& id : {a, b, c, a, c}) {
    lumen::testing::Answer result;
    auto invoke = lumen::testing::make_call(app_, "voice_prepare", Json{{"scriptId", id}}, result, "overlay");
    commands::voice_prepare(invoke);
    results.push_back(result);
  }
  for (auto& r : results) {
    ASSERT_TRUE(r.wait());
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(r.count(), 1);
  }
  EXPECT_EQ(state_->voice.lock()->session->script_id, c);
  EXPECT_EQ(voice_states(app_).back(), "ready");
}

// The task pool may start the requests' tasks in any order; the tickets taken when the commands were
// called decide. Here the tasks arrive in the worst order by hand: the newest before an older one, and
// an older one after the newest has finished.
TEST_F(VoiceWithoutMicrophone, ARequestOvertakenByANewerOneIsAnsweredNullAndNeverLoaded) {
  LogCapture logs;
  const auto a = new_script("w0 w1");
  const auto b = new_script("w2 w3");
  const auto c = new_script("w4 w5");
  const auto ticket_a = take_prepare_ticket(state_->voice);
  const auto ticket_b = take_prepare_ticket(state_->voice);
  const auto ticket_c = take_prepare_ticket(state_->voice);
  const auto arrive = [&](const std::string& id, std::uint64_t ticket) {
    lumen::testing::Answer answer;
    prepare_voice(app_, state_, id, ticket,
                  [answer](std::optional<std::string> message) mutable {
                    answer.record(!message, message ? Json(*message) : Json(nullptr));
                  },
                  runtime::shared());
    return answer;
  };
  auto for_a = arrive(a, ticket_a);  // runs
  auto for_c = arrive(c, ticket_c);  // waits for a
  auto for_b = arrive(b, ticket_b);  // older than c, which was seen already
  EXPECT_EQ(for_b.count(), 1);      // answered at once, before any load ended
  EXPECT_TRUE(for_b.value().is_null());
  for (auto* answer : {&for_a, &for_c}) {
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->resolved());
    EXPECT_EQ(answer->count(), 1);
  }
  EXPECT_EQ(state_->voice.lock()->session->script_id, c);
  EXPECT_EQ(voice_states(app_).back(), "ready");

  // Late, after the newest has finished: dropped as well, and nothing is announced.
  const auto events = voice_states(app_).size();
  auto late = arrive(b, ticket_b);
  EXPECT_EQ(late.count(), 1);
  EXPECT_EQ(state_->voice.lock()->session->script_id, c);
  EXPECT_EQ(voice_states(app_).size(), events);
  EXPECT_TRUE(logs.starting_with("recogniser loaded for script " + b).empty());
}

// Rounds of quick switching through the command itself, the tasks scheduled as the pool likes.
TEST_F(VoiceWithoutMicrophone, QuickSwitchingEndsOnTheLastScriptAskedForEveryTime) {
  const std::vector<std::string> ids = {new_script("w0 w1"), new_script("w2 w3"), new_script("w4 w5")};
  for (std::size_t round = 0; round < 30; ++round) {
    std::vector<lumen::testing::Answer> answers;
    std::string last;
    for (std::size_t k = 0; k < 4; ++k) {
      last = ids[(round + k * (round % 2 + 1)) % ids.size()];
      lumen::testing::Answer answer;
      auto invoke = lumen::testing::make_call(app_, "voice_prepare", Json{{"scriptId", last}}, answer, "overlay");
      commands::voice_prepare(invoke);
      answers.push_back(answer);
    }
    for (auto& answer : answers) ASSERT_TRUE(answer.wait()) << round;
    EXPECT_EQ(state_->voice.lock()->session->script_id, last) << round;
    EXPECT_EQ(voice_states(app_).back(), "ready") << round;
  }
}

// Listening for real: a private sound server whose default source is a 16 kHz pipe.
class VoiceListening : public VoiceTest {
 protected:
  static test::PulseServer& pulse() {
    static auto server = test::PulseServer::start();
    if (!server) throw std::runtime_error("no test sound server");
    return *server;
  }

  // Two seconds of quiet noise: the "words" model hears a word in every 4,000 samples of anything.
  static void speak() {
    std::vector<float> audio(16'000 * 2);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.01f * static_cast<float>((i * 7919) % 200) / 200.0f;
    std::vector<char> bytes(audio.size() * sizeof(float));
    std::memcpy(bytes.data(), audio.data(), bytes.size());
    ASSERT_TRUE(pulse().write_audio(bytes));
  }

  bool wait_for_position(std::uint32_t generation) {
    return app_.wait_until([generation](const auto& events) {
      for (const auto& e : events)
        if (e.name == "position" && e.payload["generation"] == generation) return true;
      return false;
    });
  }

  bool wait_for_voice(const std::string& state, std::size_t count) {
    return app_.wait_until([&](const auto& events) {
      std::size_t seen = 0;
      for (const auto& e : events) seen += e.name == "voice" && e.payload["state"] == state;
      return seen >= count;
    });
  }

  // The engine is held by the session and this copy alone: no worker holds it any more.
  bool wait_for_worker_gone() {
    for (int i = 0; i < 3000; ++i) {
      if (engine().use_count() == 2) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(VoiceListening, ListeningEmitsPositionsAndPauseJoinsTheWorker) {
  const int module = pulse().load_pipe_source("float32le", 16'000, 1);
  ASSERT_GE(module, 0);
  LogCapture logs;
  const auto id = new_script("w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
  ASSERT_TRUE(prepare(id).resolved());
  auto started = listen("0");
  ASSERT_TRUE(started.resolved());
  EXPECT_EQ(started.value(), 1);
  EXPECT_EQ(voice_states(app_).back(), "listening");
  // Only the session holds the engine besides the worker's job.
  EXPECT_EQ(engine().use_count(), 3);  // session, worker, and this copy

  speak();
  ASSERT_TRUE(wait_for_position(1));
  auto position = app_.payloads("position").front();
  EXPECT_EQ(position.dump(), Json({{"script_id", id}, {"word", position["word"]}, {"offset", position["offset"]},
                                   {"generation", 1}})
                                 .dump());
  EXPECT_FALSE(logs.starting_with("heard (").empty());
  EXPECT_NE(logs.starting_with("heard (")[0].find(": w0"), std::string::npos) << logs.starting_with("heard (")[0];

  // Pause returns only after the worker has ended: its share of the engine is gone by then.
  EXPECT_TRUE(pause().value().is_null());
  EXPECT_EQ(engine().use_count(), 2);
  EXPECT_EQ(status(), R"({"state":"ready"})");
  EXPECT_FALSE(state_->voice.lock()->worker.has_value());
  EXPECT_TRUE(pulse().unload_module(module));
}

// An unplugged microphone ends the worker as one that cannot be opened: `mic_failed` with its text, and
// the next start listens anew once a microphone is back.
TEST_F(VoiceListening, AMicrophoneLostWhileListeningEndsTheWorkerWithMicFailed) {
  int module = pulse().load_pipe_source("float32le", 16'000, 1);
  ASSERT_GE(module, 0);
  LogCapture logs;
  const auto id = new_script("w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
  ASSERT_TRUE(prepare(id).resolved());
  ASSERT_TRUE(listen("0").resolved());
  speak();
  ASSERT_TRUE(wait_for_position(1));

  ASSERT_TRUE(pulse().unload_module(module));
  ASSERT_TRUE(wait_for_voice("mic_failed", 1));
  EXPECT_EQ(status(), R"({"state":"mic_failed","message":"No microphone found."})");
  EXPECT_TRUE(ends_with(voice_states(app_), "mic_failed"));
  EXPECT_EQ(logs.starting_with("microphone: ", std::string(log::kMic)).size(), 1u);
  // The worker ended by itself; its record stays until the next stop takes it out.
  ASSERT_TRUE(wait_for_worker_gone());
  EXPECT_TRUE(state_->voice.lock()->worker.has_value());
  EXPECT_TRUE(pause().value().is_null());
  EXPECT_EQ(status(), R"({"state":"mic_failed","message":"No microphone found."})");
  EXPECT_FALSE(state_->voice.lock()->worker.has_value());

  module = pulse().load_pipe_source("float32le", 16'000, 1);
  ASSERT_GE(module, 0);
  auto again = listen("0");
  ASSERT_TRUE(again.resolved());
  EXPECT_EQ(again.value(), 2);
  EXPECT_EQ(status(), R"({"state":"listening"})");
  speak();
  ASSERT_TRUE(wait_for_position(2));
  EXPECT_TRUE(pause().value().is_null());
  EXPECT_EQ(status(), R"({"state":"ready"})");
  EXPECT_TRUE(pulse().unload_module(module));
}

}  // namespace
}  // namespace lumen::desktop

// The voice tracking record inside AppState, all under AppState's voice mutex: the current status,
// the prepared session and the running listening worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "shell/json.h"

namespace lumen::core {
class Recogniser;
}

namespace lumen::desktop {

class VoiceStatus {
 public:
  enum class State { Idle, Loading, Ready, Listening, Failed, MicFailed };

  static VoiceStatus idle() { return VoiceStatus(State::Idle, {}); }
  static VoiceStatus loading() { return VoiceStatus(State::Loading, {}); }
  static VoiceStatus ready() { return VoiceStatus(State::Ready, {}); }
  static VoiceStatus listening() { return VoiceStatus(State::Listening, {}); }
  static VoiceStatus failed(std::string message) { return VoiceStatus(State::Failed, std::move(message)); }
  static VoiceStatus mic_failed(std::string message) { return VoiceStatus(State::MicFailed, std::move(message)); }

  State state() const { return state_; }
  // Empty for the four states that carry no message.
  const std::string& message() const { return message_; }
  // {"state":"failed","message":"..."}; `message` only for failed and mic_failed.
  shell::Json to_json() const;

  bool operator==(const VoiceStatus&) const = default;

 private:
  VoiceStatus(State state, std::string message) : state_(state), message_(std::move(message)) {}
  State state_;
  std::string message_;
};

// What preparation leaves behind for one script.
struct VoiceSession {
  std::string script_id;
  std::string body;
  std::shared_ptr<core::Recogniser> recogniser;
};

// The running listening worker. Dropping it neither sets the flag nor joins: stop_listening does both.
struct ListenWorker {
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;

  ListenWorker() = default;
  ListenWorker(ListenWorker&&) = default;
  ListenWorker& operator=(ListenWorker&&) = default;
  ~ListenWorker() {
    if (thread.joinable()) thread.detach();
  }
};

// Preparations run one at a time so the newest request's result is the one that stays: while one runs,
// a new request waits here, replacing (and answering null to) any older request that was still waiting.
// "Newest" is the order in which the command thread took the requests' tickets, not the order in which
// the task pool gets to them: a request that arrives after a newer one was seen is answered null unrun.
struct PrepareQueue {
  struct Request {
    std::string script_id;
    std::uint64_t ticket = 0;
    // Answers the page: nullopt for null, else the message.
    std::function<void(std::optional<std::string>)> answer;
  };
  bool running = false;
  std::optional<Request> waiting;
  std::uint64_t tickets_issued = 0;  // the last ticket handed out
  std::uint64_t newest_seen = 0;     // the highest ticket that has reached prepare_voice
};

struct VoiceState {
  VoiceStatus status = VoiceStatus::idle();
  std::optional<VoiceSession> session;
  std::optional<ListenWorker> worker;
  PrepareQueue prepare;
};

}  // namespace lumen::desktop

// The listening worker: the body of the `listen` thread. It opens the default microphone, then every
// 20 ms takes what the capture callbacks gathered, converts it to 16 kHz, feeds the Recogniser, logs each
// new transcript and emits `position` when the reading position moved. It changes the voice status only
// to `mic_failed`, and then ends: when the microphone cannot be opened, or when it fails while listening
// (its device or the sound server gone, its stream failed).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "shell/app_handle.h"
#include "shell/json.h"

namespace lumen::core {
class Recogniser;
struct ReadingPosition;
}  // namespace lumen::core

namespace lumen::desktop {

// Opened by voice_listen once it has stored the worker and set `listening`. A worker whose microphone
// fails waits for it before it sets `mic_failed`, so a failed open is never covered by a late `listening`.
class StartGate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Everything the thread owns; released in field order when the worker ends.
struct ListenJob {
  shell::AppHandle* app = nullptr;  // the shell outlives every worker
  std::string script_id;
  std::shared_ptr<core::Recogniser> engine;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<StartGate> started;

  ListenJob() = default;
  ListenJob(ListenJob&&) = default;
  ListenJob& operator=(ListenJob&&) = default;
  ~ListenJob();
};

void listen_loop(ListenJob job);

// {"script_id":...,"word":...,"offset":...,"generation":...}
shell::Json position_event(const std::string& script_id, const core::ReadingPosition& position,
                           std::uint32_t generation);

}  // namespace lumen::desktop

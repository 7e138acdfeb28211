// What the voice tests share: a thread-safe fake shell that records events, calls whose answers may
// come from any thread, and an AppState over a temporary store and one of the engine's test models.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "desktop/state/app_state.h"
#include "shell/app_handle.h"
#include "shell/invoke.h"

namespace lumen::test {

// Events may be emitted from the listening thread and the runtime's threads at once.
class RecordingApp : public shell::AppHandle {
 public:
  struct Event {
    std::string name;
    shell::Json payload;
  };

  shell::Status emit(std::string_view event, const shell::Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
    }
    changed_.notify_all();
    return emit_fails ? shell::Status::failure("no page") : shell::Status::success();
  }
  shell::Status emit_to(std::string_view, std::string_view event, const shell::Json& payload) override {
    return emit(event, payload);
  }
  shell::Window* window(std::string_view) override { return nullptr; }
  void run_on_main(std::function<void()> job) override { job(); }
  void exit(int) override {}
  std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_config_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_log_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of one event, in order.
  std::vector<shell::Json> payloads(const std::string& name) const {
    std::vector<shell::Json> out;
    for (const auto& e : events())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  // The `state` of every `voice` event, in order.
  std::vector<std::string> voice_states() const {
    std::vector<std::string> out;
    for (const auto& p : payloads("voice")) out.push_back(p["state"].get<std::string>());
    return out;
  }
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
  }

  bool emit_fails = false;

 protected:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) override {
    std::lock_guard lock(mutex_);
    return managed_.emplace(type, std::move(value)).second;
  }
  std::shared_ptr<void> state_any(std::type_index type) const override {
    std::lock_guard lock(mutex_);
    auto found = managed_.find(type);
    return found == managed_.end() ? nullptr : found->second;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;
};

// One call's answer, which may arrive on another thread.
class CallResult {
 public:
  struct Answer {
    int count = 0;
    bool resolved = false;
    shell::Json value;
  };
  void record(bool resolved, const shell::Json& value) {
    {
      std::lock_guard lock(mutex_);
      ++answer_.count;
      answer_.resolved = resolved;
      answer_.value = value;
    }
    done_.notify_all();
  }
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, timeout, [&] { return answer_.count > 0; })) return std::nullopt;
    return answer_;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return answer_.count;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  Answer answer_;
};

class ResultResponder : public shell::Responder {
 public:
  explicit ResultResponder(std::shared_ptr<CallResult> result) : result_(std::move(result)) {}
  void resolve(const shell::Json& value) override { result_->record(true, value); }
  void reject(const shell::Json& value) override { result_->record(false, value); }

 private:
  std::shared_ptr<CallResult> result_;
};

// Calls `command` the way the dispatcher does and waits for its answer.
CallResult::Answer call(RecordingApp& app, void (*command)(shell::Invoke&), const std::string& name,
                        shell::Json args = shell::Json::object());

std::filesystem::path test_models();

}  // namespace lumen::test

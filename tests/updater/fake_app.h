// An application handle for the updater's tests: no windows, events written to a callback, managed
// state kept in a map, and an application data folder of the test's choosing.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "shell/app_handle.h"
#include "shell/invoke.h"

namespace lumen::updater::testing {

// Everything happens on the calling thread and before the call returns: emit runs the callback and
// run_on_main runs its job at once. Tests can therefore check results right after a call, with no
// event loop.
class FakeApp : public shell::AppHandle {
 public:
  using EventSink = std::function<void(std::string_view event, const shell::Json& payload)>;

  explicit FakeApp(EventSink on_event = {}, std::optional<std::filesystem::path> data_dir = std::nullopt)
      : on_event_(std::move(on_event)), data_dir_(std::move(data_dir)) {}

  shell::Status emit(std::string_view event, const shell::Json& payload) override {
    // Without a callback the event is dropped, and the caller is still told that it succeeded.
    if (on_event_) on_event_(event, payload);
    return shell::Status::success();
  }
  // There are no windows to choose from, so the target is ignored and the event reaches the same
  // callback as with emit.
  shell::Status emit_to(std::string_view, std::string_view event, const shell::Json& payload) override {
    return emit(event, payload);
  }
  shell::Window* window(std::string_view) override { return nullptr; }
  // The job runs inside the call, so a caller must not hold a plain mutex that the job locks too.
  void run_on_main(std::function<void()> job) override { job(); }
  // Only records the code. The process goes on and the caller gets control back, unlike with a
  // real exit.
  void exit(int code) override { exit_code = code; }
  std::optional<std::filesystem::path> app_data_dir() const override { return data_dir_; }
  std::optional<std::filesystem::path> app_config_dir() const override { return data_dir_; }
  std::optional<std::filesystem::path> app_log_dir() const override { return data_dir_; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }

  std::optional<int> exit_code;

 protected:
  // emplace keeps the value already held for a type, so a second one is refused with false and the
  // first stays.
  bool manage_any(std::type_index type, std::shared_ptr<void> value) override {
    std::lock_guard lock(mutex_);
    return states_.emplace(type, std::move(value)).second;
  }
  // Null when the type was never stored. The returned pointer shares ownership, so the value stays
  // alive after the lock is released.
  std::shared_ptr<void> state_any(std::type_index type) const override {
    std::lock_guard lock(mutex_);
    const auto found = states_.find(type);
    return found == states_.end() ? nullptr : found->second;
  }

 private:
  EventSink on_event_;
  std::optional<std::filesystem::path> data_dir_;
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// Stands in for the program's emit_changed: `changed` with the one-element array.
inline void emit_changed_for_tests(shell::AppHandle& app, std::string_view name) {
  app.emit("changed", shell::Json::array({std::string(name)}));
}

// A responder that keeps the answer.
class RecordingResponder : public shell::Responder {
 public:
  // The callback must not be empty: resolve and reject call it unchecked, and an empty
  // std::function throws.
  explicit RecordingResponder(std::function<void(bool resolved, const shell::Json& value)> on_answer)
      : on_answer_(std::move(on_answer)) {}
  void resolve(const shell::Json& value) override { on_answer_(true, value); }
  void reject(const shell::Json& value) override { on_answer_(false, value); }

 private:
  std::function<void(bool, const shell::Json&)> on_answer_;
};

}  // namespace lumen::updater::testing

// A shell for tests: an AppHandle that records the events it is asked to send (from any thread), keeps
// managed state and folders, and holds fake windows; and calls whose answers, which may also come from
// another thread, are recorded in the same journal as the events, so a test can see which came first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "shell/app_handle.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace lumen::testing {

// Set its fields before the code under test runs; it takes no lock.
class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  bool is_visible() const override { return visible; }
  shell::Status show() override;
  shell::Status hide() override;
  shell::Status set_focus() override;
  shell::Status unminimize() override { return shell::Status::success(); }
  shell::Status close() override;
  shell::Status set_position(double x, double y) override;
  std::optional<shell::PhysicalSize> outer_size() const override { return size; }
  std::optional<shell::Monitor> primary_monitor() const override { return monitor; }

  bool visible = false;
  bool set_position_fails = false;
  // A show or hide request fails with this text (and changes nothing) while set.
  std::optional<std::string> show_error, hide_error;
  // The show, hide, focus and close requests, in order ("show", "hide", "focus", "close"), failed ones
  // included.
  std::vector<std::string> requests;
  std::optional<shell::PhysicalSize> size;
  std::optional<shell::Monitor> monitor;
  std::vector<std::pair<double, double>> positions;

 private:
  std::string label_;
};

// Events and the journal are kept under one lock, so the listening thread, the runtime's threads and
// the test may all use it at once. Folders and windows are set up before the code under test runs.
class FakeApp : public shell::AppHandle {
 public:
  struct Event {
    std::string target;  // "*" for every window
    std::string name;
    shell::Json payload;
  };
  using EventHook = std::function<void(const Event&)>;

  FakeApp() = default;
  // `on_event` sees each event as it is sent, on the sending thread (to interleave it with log lines).
  explicit FakeApp(EventHook on_event) : on_event_(std::move(on_event)) {}

  shell::Status emit(std::string_view event, const shell::Json& payload) override;
  shell::Status emit_to(std::string_view label, std::string_view event, const shell::Json& payload) override;
  shell::Window* window(std::string_view label) override;
  void run_on_main(std::function<void()> job) override { job(); }
  void exit(int code) override;
  std::optional<std::filesystem::path> app_data_dir() const override { return data_dir; }
  std::optional<std::filesystem::path> app_config_dir() const override { return config_dir; }
  std::optional<std::filesystem::path> app_log_dir() const override { return log_dir; }
  std::optional<std::filesystem::path> resource_dir() const override { return resources; }

  FakeWindow& add_window(const std::string& label);

  // The events sent so far, in order.
  std::vector<Event> events() const;
  // The payloads of one event, in order.
  std::vector<shell::Json> payloads(std::string_view name) const;
  // Events and answers as lines ("emit changed [...]", "emit_to overlay voice {...}", "resolve null"),
  // in the order they happened.
  std::vector<std::string> journal() const;
  void note(std::string line);
  // Forgets the events and the journal.
  void clear();
  // Waits until `done` holds for the events sent so far; false when it did not within `timeout`.
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  std::optional<int> exit_code() const;

  std::atomic<bool> emit_fails{false};
  std::optional<std::filesystem::path> data_dir, config_dir, log_dir, resources;

 private:
  shell::Status record(Event event, std::string line);

  EventHook on_event_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::string> journal_;
  std::optional<int> exit_code_;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows_;
};

// What a call was answered with. Copies share one record, so the responder keeps it alive however
// late the answer comes, and a test may wait for it.
class Answer {
 public:
  Answer() : record_(std::make_shared<Record>()) {}

  void record(bool resolved, const shell::Json& value);
  int count() const;  // how many answers reached the page (must be 1)
  bool answered() const { return count() > 0; }
  bool resolved() const;
  shell::Json value() const;
  // Waits for the first answer; false when none came within `timeout`.
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  struct Record {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
    bool resolved = false;
    shell::Json value;
  };
  std::shared_ptr<Record> record_;
};

// Records each answer in `answer` and, as "resolve ..." or "reject ...", in the app's journal.
class RecordingResponder : public shell::Responder {
 public:
  RecordingResponder(FakeApp& app, Answer answer) : app_(app), answer_(std::move(answer)) {}
  void resolve(const shell::Json& value) override { record(true, value); }
  void reject(const shell::Json& value) override { record(false, value); }

 private:
  void record(bool resolved, const shell::Json& value);
  FakeApp& app_;
  Answer answer_;
};

// A call as the dispatcher makes it; its answers land in `answer`.
shell::Invoke make_call(FakeApp& app, std::string command, shell::Json args, const Answer& answer,
                        std::optional<std::string> window = std::string("main"));

}  // namespace lumen::testing

// A shell for tests: an AppHandle that records the events it is asked to send, keeps managed state
// and folders, and holds fake windows; and calls whose answers are recorded in the same journal as
// the events, so a test can see which came first.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "shell/app_handle.h"
#include "tests/lib/printers.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace lumen::testing {

// Answers from its public fields: a test sets size, monitor and set_position_fails before the code
// under test runs, then reads visible and positions afterwards.
class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  bool is_visible() const override { return visible; }
  shell::Status show() override {
    visible = true;
    return shell::Status::success();
  }
  shell::Status hide() override {
    visible = false;
    return shell::Status::success();
  }
  shell::Status set_focus() override { return shell::Status::success(); }
  shell::Status unminimize() override { return shell::Status::success(); }
  // The place is recorded before the outcome is chosen, so a refused move still adds an entry. A
  // test can thereby tell a failed attempt from no attempt.
  shell::Status set_position(double x, double y) override {
    positions.emplace_back(x, y);
    return set_position_fails ? shell::Status::failure("cannot move") : shell::Status::success();
  }
  std::optional<shell::PhysicalSize> outer_size() const override { return size; }
  std::optional<shell::Monitor> primary_monitor() const override { return monitor; }

  bool visible = false;
  bool set_position_fails = false;
  // Empty stands for a size that can't be read; monitor works the same way for a missing primary
  // monitor. Both stay empty until a test fills them in.
  std::optional<shell::PhysicalSize> size;
  std::optional<shell::Monitor> monitor;
  std::vector<std::pair<double, double>> positions;

 private:
  std::string label_;
};

// Each send goes to two records: events keeps the parts for exact checks, while journal keeps one
// line of text in the list that RecordingResponder also writes to, which gives the order between
// events and answers.
class FakeApp : public shell::AppHandle {
 public:
  struct Event {
    std::string target;  // "*" for every window
    std::string name;
    shell::Json payload;
  };

  // As in emit_to, the event is recorded even when emit_fails makes the call report failure, so a
  // test can check what was tried.
  shell::Status emit(std::string_view event, const shell::Json& payload) override {
    events.push_back({"*", std::string(event), payload});
    journal.push_back("emit " + std::string(event) + " " + payload.dump());
    return emit_fails ? shell::Status::failure("no page") : shell::Status::success();
  }
  shell::Status emit_to(std::string_view label, std::string_view event, const shell::Json& payload) override {
    events.push_back({std::string(label), std::string(event), payload});
    journal.push_back("emit_to " + std::string(label) + " " + std::string(event) + " " + payload.dump());
    return emit_fails ? shell::Status::failure("no page") : shell::Status::success();
  }
  // The map keeps ownership and the caller borrows the pointer. An unknown label gives null.
  shell::Window* window(std::string_view label) override {
    auto found = windows.find(std::string(label));
    return found == windows.end() ? nullptr : found->second.get();
  }
  // Runs the job on the calling thread before returning, so its effects are in place when the call
  // ends.
  void run_on_main(std::function<void()> job) override { job(); }
  // Notes the code and returns, so whatever follows an exit call still runs in a test.
  void exit(int code) override { exit_code = code; }
  std::optional<std::filesystem::path> app_data_dir() const override { return data_dir; }
  std::optional<std::filesystem::path> app_config_dir() const override { return config_dir; }
  std::optional<std::filesystem::path> app_log_dir() const override { return log_dir; }
  std::optional<std::filesystem::path> resource_dir() const override { return resources; }

  // Adding a label a second time destroys the earlier window, so a reference returned for it must
  // not be used any more. References to windows under other labels stay valid.
  FakeWindow& add_window(const std::string& label) {
    auto& slot = windows[label];
    slot = std::make_unique<FakeWindow>(label);
    return *slot;
  }

  std::vector<Event> events;
  std::vector<std::string> journal;
  bool emit_fails = false;
  std::optional<int> exit_code;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::optional<std::filesystem::path> data_dir, config_dir, log_dir, resources;

 protected:
  // emplace leaves an existing entry alone and reports false, so the first value of a type is kept
  // and a later one is dropped.
  bool manage_any(std::type_index type, std::shared_ptr<void> value) override {
    return managed.emplace(type, std::move(value)).second;
  }
  // Null when nothing of this type is managed; otherwise the caller shares ownership with the map.
  std::shared_ptr<void> state_any(std::type_index type) const override {
    auto found = managed.find(type);
    return found == managed.end() ? nullptr : found->second;
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> managed;
};

// What a call was answered with.
struct Answer {
  int count = 0;  // how many answers reached the page (must be 1)
  bool resolved = false;
  shell::Json value;
};

// Holds references, not copies: the FakeApp and the Answer must outlive the call that owns this
// responder.
class RecordingResponder : public shell::Responder {
 public:
  RecordingResponder(FakeApp& app, Answer& answer) : app_(app), answer_(answer) {}
  void resolve(const shell::Json& value) override { record(true, value); }
  void reject(const shell::Json& value) override { record(false, value); }

 private:
  // Both kinds of answer come through here. A second answer overwrites the value and the resolved
  // flag, so count is what reveals a call that was answered twice.
  void record(bool resolved, const shell::Json& value) {
    ++answer_.count;
    answer_.resolved = resolved;
    answer_.value = value;
    app_.journal.push_back(std::string(resolved ? "resolve " : "reject ") + value.dump());
  }
  FakeApp& app_;
  Answer& answer_;
};

// Builds a call whose answer lands both in `answer` and in the journal of `app`. Leaving out the
// window means `main`; pass std::nullopt for a call that names no window.
inline shell::Invoke make_call(FakeApp& app, std::string command, shell::Json args, Answer& answer,
                               std::optional<std::string> window = std::string("main")) {
  return shell::Invoke(std::move(command), std::move(args), std::move(window), app,
                       std::make_unique<RecordingResponder>(app, answer));
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumen-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real folder name only once the call has succeeded.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code form reports a failed removal instead of throwing, and an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder as the original, possibly while the original is still in
  // use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lumen::testing

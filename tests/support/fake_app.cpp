/*
 * Stands in for the shell in tests by writing down what it is asked to do. Both ways of sending an
 * event end in FakeApp::record, which calls the hook, stores the event with its journal line under
 * one lock and wakes waiting tests. An answer travels from a RecordingResponder into the same
 * journal and then into the Answer, whose copies share one record. The windows are reached without
 * a lock, so they must be in place before other threads start.
 */
#include "tests/support/fake_app.h"

namespace lumen::testing {

shell::Status FakeWindow::show() {
  requests.emplace_back("show");
  if (show_error) return shell::Status::failure(*show_error);
  visible = true;
  return shell::Status::success();
}

shell::Status FakeWindow::hide() {
  requests.emplace_back("hide");
  if (hide_error) return shell::Status::failure(*hide_error);
  visible = false;
  return shell::Status::success();
}

shell::Status FakeWindow::set_focus() {
  requests.emplace_back("focus");
  return shell::Status::success();
}

shell::Status FakeWindow::close() {
  requests.emplace_back("close");
  return shell::Status::success();
}

shell::Status FakeWindow::set_position(double x, double y) {
  // The position is kept even when the move is then refused, so a test can see the attempt.
  positions.emplace_back(x, y);
  return set_position_fails ? shell::Status::failure("cannot move") : shell::Status::success();
}

shell::Status FakeApp::emit(std::string_view event, const shell::Json& payload) {
  return record({"*", std::string(event), payload}, "emit " + std::string(event) + " " + payload.dump());
}

shell::Status FakeApp::emit_to(std::string_view label, std::string_view event, const shell::Json& payload) {
  return record({std::string(label), std::string(event), payload},
                "emit_to " + std::string(label) + " " + std::string(event) + " " + payload.dump());
}

shell::Status FakeApp::record(Event event, std::string line) {
  // The hook runs before the lock is taken, so it may call note() or journal() without a deadlock.
  // The event is not yet in events() at that moment.
  if (on_event_) on_event_(event);
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    journal_.push_back(std::move(line));
  }
  changed_.notify_all();
  // A refused send has already been recorded and announced here; emit_fails changes just the
  // returned status.
  return emit_fails ? shell::Status::failure("no page") : shell::Status::success();
}

shell::Window* FakeApp::window(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

void FakeApp::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

FakeWindow& FakeApp::add_window(const std::string& label) {
  auto& slot = windows_[label];
  // Adding a label a second time destroys the earlier window, which leaves references and pointers
  // to it dangling.
  slot = std::make_unique<FakeWindow>(label);
  return *slot;
}

std::vector<FakeApp::Event> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<shell::Json> FakeApp::payloads(std::string_view name) const {
  std::vector<shell::Json> out;
  // This loops over a copy, so the lock is not held while the payloads are gathered.
  for (const auto& event : events()) {
    if (event.name == name) out.push_back(event.payload);
  }
  return out;
}

std::vector<std::string> FakeApp::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void FakeApp::note(std::string line) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(line));
}

void FakeApp::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  journal_.clear();
}

bool FakeApp::wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is checked before the first wait, so events sent earlier count. It runs with
  // mutex_ held: `done` must look at the vector it is given, as calling events() or journal()
  // would lock again.
  return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void Answer::record(bool resolved, const shell::Json& value) {
  {
    std::lock_guard lock(record_->mutex);
    // A second answer overwrites the first one's value, but the count of 2 gives it away.
    ++record_->count;
    record_->resolved = resolved;
    record_->value = value;
  }
  record_->done.notify_all();
}

int Answer::count() const {
  std::lock_guard lock(record_->mutex);
  return record_->count;
}

bool Answer::resolved() const {
  std::lock_guard lock(record_->mutex);
  return record_->resolved;
}

shell::Json Answer::value() const {
  std::lock_guard lock(record_->mutex);
  return record_->value;
}

bool Answer::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(record_->mutex);
  return record_->done.wait_for(lock, timeout, [&] { return record_->count > 0; });
}

void RecordingResponder::record(bool resolved, const shell::Json& value) {
  // The journal line first: once the answer is recorded a waiting test may look at the journal.
  app_.note(std::string(resolved ? "resolve " : "reject ") + value.dump());
  answer_.record(resolved, value);
}

shell::Invoke make_call(FakeApp& app, std::string command, shell::Json args, const Answer& answer,
                        std::optional<std::string> window) {
  // The responder keeps a reference to `app`, which must therefore outlive the call and a late
  // answer.
  return shell::Invoke(std::move(command), std::move(args), std::move(window), app,
                       std::make_unique<RecordingResponder>(app, answer));
}

}  // namespace lumen::testing

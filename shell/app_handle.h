// What the program holds of the running shell: windows by label, events to the pages, the one
// managed state of each type, the folders, and exit. Platform types never appear here; the GTK
// backend lives in shell/gtk/.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "shell/json.h"

#include "shell/status.h"
#include "shell/window.h"

namespace lumen::shell {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Events. Safe to call from any thread: delivery happens on the main thread. A failure to
  // deliver is reported as a failed Status and changes nothing else.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Main thread only. nullptr when no window has that label.
  virtual Window* window(std::string_view label) = 0;

  // Runs `job` on the main thread, soon; safe from any thread.
  virtual void run_on_main(std::function<void()> job) = 0;

  // Ends the event loop; the process then exits with `code` after the run-event handler saw the exit.
  virtual void exit(int code) = 0;

  // Folders of the running program.
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;
  virtual std::optional<std::filesystem::path> app_config_dir() const = 0;
  virtual std::optional<std::filesystem::path> app_log_dir() const = 0;
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;

  // Managed state, one value per type, safe from any thread. manage() keeps the first value of a type
  // and drops later ones.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state_any(std::type_index type) const;

  mutable std::mutex managed_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;
};

}  // namespace lumen::shell

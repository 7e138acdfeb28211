// One command call from a page: its name, its JSON arguments, the calling window and the means
// to answer it exactly once. The dispatcher takes it over; a call it does not handle is answered by
// the shell with command_not_found().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

#include "shell/app_handle.h"

namespace lumen::shell {

// Carries an answer back to the page. Implementations may be called from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const Json& value) = 0;
  virtual void reject(const Json& value) = 0;
};

class Invoke {
 public:
  Invoke(std::string command, Json args, std::optional<std::string> window_label, AppHandle& app,
         std::unique_ptr<Responder> responder)
      : command_(std::move(command)),
        args_(std::move(args)),
        window_label_(std::move(window_label)),
        app_(&app),
        responder_(std::move(responder)) {}

  Invoke(Invoke&&) = default;
  Invoke& operator=(Invoke&&) = default;

  std::string_view command() const { return command_; }
  const Json& args() const { return args_; }
  // The label of the calling web view's window; nullopt when the web view belongs to no window.
  const std::optional<std::string>& window_label() const { return window_label_; }
  AppHandle& app() const { return *app_; }

  // The first answer wins; later ones are dropped.
  void resolve(const Json& value) {
    if (auto r = std::move(responder_)) r->resolve(value);
  }
  void reject(const Json& value) {
    if (auto r = std::move(responder_)) r->reject(value);
  }
  bool answered() const { return responder_ == nullptr; }

 private:
  std::string command_;
  Json args_;
  std::optional<std::string> window_label_;
  AppHandle* app_;
  std::unique_ptr<Responder> responder_;
};

// The shell's own error texts.
std::string command_not_found(std::string_view command);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
std::string state_not_managed(std::string_view command);
std::string not_allowed_by_acl(std::string_view command);
std::string no_window(std::string_view command);

}  // namespace lumen::shell

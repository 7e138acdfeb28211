// The updater's error value and a small result type: every step of a check, download or install
// fails with one text, which the callers log after their own prefix ("update check: {}").
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lumen::updater {

struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : value_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(value_); }
  const T& value() const { return std::get<0>(value_); }
  T take() { return std::move(std::get<0>(value_)); }
  const Error& error() const { return std::get<1>(value_); }

 private:
  std::variant<T, Error> value_;
};

// A step that yields nothing but can fail.
struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }

}  // namespace lumen::updater

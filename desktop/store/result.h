// The outcome of an operation of the script library, the appearance settings or the application
// state: a value or an AppError. It is a std::variant underneath, so std::get_if and
// std::holds_alternative work too; ok(), value() and error() read better at the call site.
#pragma once

#include <utility>
#include <variant>

#include "common/app_error.h"

namespace lumen::desktop {

template <typename T>
class Result : public std::variant<T, AppError> {
 public:
  using std::variant<T, AppError>::variant;

  bool ok() const { return this->index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(*this); }
  const T& value() const& { return std::get<0>(*this); }
  T&& value() && { return std::get<0>(std::move(*this)); }
  const AppError& error() const { return std::get<1>(*this); }
};

// An operation that gives nothing back on success.
struct Done {
  bool operator==(const Done&) const = default;
};
using Outcome = Result<Done>;

}  // namespace lumen::desktop

// The answer of a shell request: success, or the shell's error text.
#pragma once

#include <string>
#include <utility>

namespace lumen::shell {

class Status {
 public:
  static Status success() { return Status(true, {}); }
  static Status failure(std::string message) { return Status(false, std::move(message)); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  Status(bool ok, std::string error) : ok_(ok), error_(std::move(error)) {}
  bool ok_;
  std::string error_;
};

}  // namespace lumen::shell

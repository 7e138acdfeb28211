// The lock that keeps one library to one running copy of the program, whichever session, display or
// bus each copy runs on: an advisory lock (flock) on a file in the application data folder, held on
// one descriptor for the whole run. The descriptor is closed on exec, so a version that replaces the
// program in the same process (the updater's Restart) finds the lock free and takes it anew; the
// system lets it go whenever the process ends, however it ends.
#pragma once

#include <filesystem>
#include <string>

#include "common/regular_file.h"

namespace lumen::shell {

class InstanceLock {
 public:
  enum class State {
    Held,            // this copy holds it
    HeldByAnother,   // another process holds it: another copy runs on this library
    Unavailable,     // the lock file cannot be made or locked; error() says why
  };

  static InstanceLock take(const std::filesystem::path& file);

  State state() const { return state_; }
  const std::string& error() const { return error_; }

 private:
  InstanceLock(State state, FileDescriptor fd, std::string error)
      : state_(state), fd_(std::move(fd)), error_(std::move(error)) {}

  State state_;
  FileDescriptor fd_;
  std::string error_;
};

}  // namespace lumen::shell

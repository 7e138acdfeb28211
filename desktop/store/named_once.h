// A set of names, each reported once: `first` says whether a name is new, and remembers it. Safe to
// call from any thread.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace lumen::desktop {

class NamedOnce {
 public:
  bool first(const std::string& name) {
    std::lock_guard lock(mutex_);
    return names_.insert(name).second;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> names_;
};

}  // namespace lumen::desktop

// A value that is reached only through its own mutex: `auto guard = field.lock(); guard->x = ...`.
// A holder that throws leaves the value as it was for the next one; nothing refuses service.
#pragma once

#include <mutex>
#include <utility>

namespace lumen::desktop {

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Lock(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Lock lock() { return Lock(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace lumen::desktop

// One owner for one C handle: the release function runs in the destructor, copies are refused,
// moves hand the handle over. Every C API the program calls (GObject, ONNX Runtime, PulseAudio,
// soxr, FFTW, curl) is wrapped with this once, so program logic never calls a release function.
#pragma once

#include <utility>

namespace lumen {

// Release is a stateless callable type, for example `struct CurlRelease { void operator()(CURL* h) const; };`.
template <typename T, typename Release>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T* handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }

  T* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  T* release() { return std::exchange(handle_, nullptr); }
  void reset(T* handle = nullptr) {
    if (T* old = std::exchange(handle_, handle)) Release{}(old);
  }
  // For C functions that create through an out parameter: `create(&h.out())`. Releases what was held.
  T*& out() {
    reset();
    return handle_;
  }

 private:
  T* handle_ = nullptr;
};

}  // namespace lumen

// Owners for the PulseAudio handles the capture layer uses. The threaded main loop must be stopped (its
// thread joined) before the stream and context it serves are released: CaptureStream does that first.
#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "common/unique_handle.h"

namespace lumen::mic {

struct MainloopRelease {
  // Stops and joins the loop's thread if it still runs, then frees the loop.
  void operator()(pa_threaded_mainloop* m) const { pa_threaded_mainloop_free(m); }
};
struct ContextRelease {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamRelease {
  void operator()(pa_stream* s) const { pa_stream_unref(s); }
};
struct OperationRelease {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

using MainloopHandle = UniqueHandle<pa_threaded_mainloop, MainloopRelease>;
using ContextHandle = UniqueHandle<pa_context, ContextRelease>;
using StreamHandle = UniqueHandle<pa_stream, StreamRelease>;
using OperationHandle = UniqueHandle<pa_operation, OperationRelease>;

// Holds the loop's lock for a scope; the loop's callbacks run with it held.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* m_;
};

}  // namespace lumen::mic

// The program's small task runtime: an async pool of a few threads for short tasks, and a blocking pool
// that grows on demand for work that may block for long (a speech model load, an update check).
//
// Tasks are plain callables. Nothing here is a framework: no futures chaining, no cancellation. A task
// that waits for blocking work should not sit on an async thread: hand the work over with
// `spawn_blocking_then`, which runs the continuation as a new async task once the work has ended.
//
// Shutting a Runtime down (its destructor) refuses new tasks, drops the queued ones unrun (their captures
// are released) and joins every thread, so running tasks finish first. `shared()` is never shut down: its
// threads end with the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumen::runtime {

struct Options {
  std::size_t async_threads = 2;
  std::size_t max_blocking_threads = 32;
  // A blocking thread that found no work for this long ends; the pool starts a new one when needed.
  std::chrono::milliseconds blocking_keep_alive{10'000};
};

class Runtime {
 public:
  using Task = std::function<void()>;

  explicit Runtime(Options options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues a short task on the async pool. False (and the task is dropped) once shutting down.
  bool spawn(Task task);

  // Queues blocking work on the blocking pool. False (and the work is dropped) once shutting down.
  // The work may wait, sleep or run for long; the pool starts another thread when all are busy.
  bool spawn_blocking(Task work);

  // Runs `work` on the blocking pool, then `then(result)` as an async task. `result` is the work's
  // value, or nullopt when it threw. When the runtime shuts down first, neither runs past that point
  // and `then` is never called. False when the work could not be queued.
  template <typename Work, typename Then>
  bool spawn_blocking_then(Work work, Then then);

  // Runs `work` on the blocking pool and waits for it from the calling thread (which must not be an
  // async-pool thread of a runtime whose tasks it depends on). nullopt when `work` threw or was dropped
  // because the runtime shut down.
  template <typename Work>
  auto block_on(Work work) -> std::optional<std::invoke_result_t<Work&>>;

  // Threads of each pool alive right now (for tests and the log).
  std::size_t blocking_threads() const;

 private:
  struct Pool {
    std::deque<Task> queue;
    std::size_t idle = 0;
  };

  void async_worker();
  void blocking_worker();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable async_wake_;
  std::condition_variable blocking_wake_;
  bool stopping_ = false;
  Pool async_;
  Pool blocking_;
  std::vector<std::thread> async_threads_;
  // Blocking threads that ended by keep-alive are joined by the next one started or at shutdown.
  std::vector<std::thread> blocking_threads_;
  std::vector<std::thread::id> finished_blocking_;
  std::size_t live_blocking_ = 0;
};

// The process-wide runtime of the program (voice preparation, the updater thread). Built on first use.
Runtime& shared();

namespace detail {

// Sets the promise to nullopt if the work is dropped before it ran: a blocked caller must never hang.
template <typename R>
class Outcome {
 public:
  Outcome() = default;
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;
  ~Outcome() {
    if (!set_) promise_.set_value(std::nullopt);
  }
  std::future<std::optional<R>> future() { return promise_.get_future(); }
  void set(std::optional<R> value) {
    set_ = true;
    promise_.set_value(std::move(value));
  }

 private:
  std::promise<std::optional<R>> promise_;
  bool set_ = false;
};

template <typename Work>
auto run_caught(Work& work) -> std::optional<std::invoke_result_t<Work&>> {
  try {
    return work();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace detail

template <typename Work, typename Then>
bool Runtime::spawn_blocking_then(Work work, Then then) {
  using R = std::invoke_result_t<Work&>;
  static_assert(!std::is_void_v<R>, "blocking work hands back a value");
  // std::function needs copyable callables; the state is shared instead of copied.
  auto state = std::make_shared<std::pair<Work, Then>>(std::move(work), std::move(then));
  return spawn_blocking([this, state] {
    auto result = std::make_shared<std::optional<R>>(detail::run_caught(state->first));
    spawn([state, result]() mutable { state->second(std::move(*result)); });
  });
}

template <typename Work>
auto Runtime::block_on(Work work) -> std::optional<std::invoke_result_t<Work&>> {
  using R = std::invoke_result_t<Work&>;
  static_assert(!std::is_void_v<R>, "blocking work hands back a value");
  auto outcome = std::make_shared<detail::Outcome<R>>();
  auto done = outcome->future();
  auto shared_work = std::make_shared<Work>(std::move(work));
  bool queued = spawn_blocking([outcome, shared_work]() mutable {
    outcome->set(detail::run_caught(*shared_work));
    outcome.reset();
  });
  outcome.reset();  // the queue's copy, if any, is now the only one
  if (!queued) return std::nullopt;
  return done.get();
}

}  // namespace lumen::runtime

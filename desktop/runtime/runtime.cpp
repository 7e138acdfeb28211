#include "desktop/runtime/runtime.h"

#include <algorithm>

namespace lumen::runtime {

Runtime::Runtime(Options options) : options_(options) {
  options_.async_threads = std::max<std::size_t>(options_.async_threads, 1);
  options_.max_blocking_threads = std::max<std::size_t>(options_.max_blocking_threads, 1);
  async_threads_.reserve(options_.async_threads);
  for (std::size_t i = 0; i < options_.async_threads; ++i) async_threads_.emplace_back([this] { async_worker(); });
}

Runtime::~Runtime() {
  std::deque<Task> dropped_async;
  std::deque<Task> dropped_blocking;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped_async.swap(async_.queue);
    dropped_blocking.swap(blocking_.queue);
  }
  async_wake_.notify_all();
  blocking_wake_.notify_all();
  // Released outside the lock: a dropped task's captures may run destructors that spawn (and are refused).
  dropped_async.clear();
  dropped_blocking.clear();
  for (auto& thread : async_threads_) thread.join();
  // Running blocking work may still spawn continuations; those are refused and dropped by the workers.
  std::vector<std::thread> blocking;
  {
    std::unique_lock lock(mutex_);
    blocking.swap(blocking_threads_);
  }
  for (auto& thread : blocking) thread.join();
}

bool Runtime::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    async_.queue.push_back(std::move(task));
  }
  async_wake_.notify_one();
  return true;
}

bool Runtime::spawn_blocking(Task work) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    blocking_.queue.push_back(std::move(work));
    // Threads that ended by keep-alive are joined here, outside the hot path of the work itself.
    for (auto id : finished_blocking_) {
      auto it = std::find_if(blocking_threads_.begin(), blocking_threads_.end(),
                             [id](const std::thread& t) { return t.get_id() == id; });
      if (it != blocking_threads_.end()) {
        finished.push_back(std::move(*it));
        blocking_threads_.erase(it);
      }
    }
    finished_blocking_.clear();
    // Every queued piece of work gets a thread of its own up to the cap: blocking work must never wait
    // behind other blocking work while a thread could be started.
    if (blocking_.idle < blocking_.queue.size() && live_blocking_ < options_.max_blocking_threads) {
      ++live_blocking_;
      blocking_threads_.emplace_back([this] { blocking_worker(); });
    }
  }
  blocking_wake_.notify_one();
  for (auto& thread : finished) thread.join();
  return true;
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(mutex_);
  return live_blocking_;
}

void Runtime::async_worker() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ++async_.idle;
      async_wake_.wait(lock, [this] { return stopping_ || !async_.queue.empty(); });
      --async_.idle;
      if (stopping_) return;
      task = std::move(async_.queue.front());
      async_.queue.pop_front();
    }
    // A task that throws loses only itself; the pool thread goes on.
    try {
      task();
    } catch (...) {
    }
  }
}

void Runtime::blocking_worker() {
  for (;;) {
    Task work;
    {
      std::unique_lock lock(mutex_);
      ++blocking_.idle;
      bool woke = blocking_wake_.wait_for(lock, options_.blocking_keep_alive,
                                          [this] { return stopping_ || !blocking_.queue.empty(); });
      --blocking_.idle;
      if (stopping_) {
        --live_blocking_;
        return;
      }
      if (!woke) {
        --live_blocking_;
        finished_blocking_.push_back(std::this_thread::get_id());
        return;
      }
      work = std::move(blocking_.queue.front());
      blocking_.queue.pop_front();
    }
    try {
      work();
    } catch (...) {
    }
  }
}

Runtime& shared() {
  // Never destroyed: its threads may still be blocked in work when the process exits, and joining them
  // from a static destructor would hold the exit up or touch objects already gone.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace lumen::runtime

/*
 * Checks the runtime's async pool and its on-demand blocking threads with real threads. Latches,
 * barriers and promises hold work in place, so a test knows what is running and what is still
 * queued before it checks anything. Blocking work runs on threads of its own, and its continuation
 * comes back to the async pool. Destroying the runtime is how the tests shut it down: from then on
 * spawn returns false, and queued work is dropped instead of run.
 */
#include "desktop/runtime/runtime.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace lumen::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunsEveryAsyncTask) {
  std::atomic<int> ran{0};
  // The tasks capture this latch and the counter by reference, so both have to outlive the runtime
  // in the inner block.
  std::latch all(200);
  {
    Runtime rt({.async_threads = 3});
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(rt.spawn([&] {
        ran.fetch_add(1);
        all.count_down();
      }));
    // Shutdown drops queued tasks, so without this wait the block could end with fewer than 200
    // run.
    all.wait();
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(Runtime, BlockingWorkGetsAThreadEachAndLeavesTheAsyncPoolFree) {
  Runtime rt({.async_threads = 1, .max_blocking_threads = 8});
  // Four pieces of work that can only finish together: this needs four blocking threads at once.
  std::barrier meet(4);
  std::latch done(4);
  for (int i = 0; i < 4; ++i)
    rt.spawn_blocking([&] {
      meet.arrive_and_wait();
      done.count_down();
    });
  // Meanwhile the async pool still answers.
  std::promise<void> async_ran;
  rt.spawn([&] { async_ran.set_value(); });
  EXPECT_EQ(async_ran.get_future().wait_for(10s), std::future_status::ready);
  done.wait();
}

TEST(Runtime, BlockOnHandsBackTheValueOrNothingWhenTheWorkThrows) {
  Runtime rt;
  EXPECT_EQ(rt.block_on([] { return 42; }), 42);
  EXPECT_EQ(rt.block_on([]() -> int { throw std::runtime_error("boom"); }), std::nullopt);
}

TEST(Runtime, ContinuationRunsOnTheAsyncPoolWithTheResult) {
  // With a single async thread, its id stands for the whole pool in the comparisons below.
  Runtime rt({.async_threads = 1});
  std::promise<std::thread::id> async_id;
  rt.spawn([&] { async_id.set_value(std::this_thread::get_id()); });
  auto async_thread = async_id.get_future().get();

  struct Seen {
    std::optional<int> value;
    std::thread::id work_thread, then_thread;
  };
  std::promise<Seen> seen;
  // Written on the blocking thread and read in the continuation, which runs after the work has
  // ended; both lambdas share ownership of it.
  auto work_thread = std::make_shared<std::thread::id>();
  ASSERT_TRUE(rt.spawn_blocking_then(
      [work_thread] {
        *work_thread = std::this_thread::get_id();
        return 7;
      },
      [&, work_thread](std::optional<int> value) {
        seen.set_value({value, *work_thread, std::this_thread::get_id()});
      }));
  auto s = seen.get_future().get();
  EXPECT_EQ(s.value, 7);
  EXPECT_EQ(s.then_thread, async_thread);
  EXPECT_NE(s.work_thread, async_thread);

  std::promise<std::optional<int>> failed;
  rt.spawn_blocking_then([]() -> int { throw std::runtime_error("load"); },
                         [&](std::optional<int> value) { failed.set_value(value); });
  EXPECT_EQ(failed.get_future().get(), std::nullopt);
}

TEST(Runtime, ShutdownDropsQueuedTasksAndReleasesTheirCaptures) {
  auto sentinel = std::make_shared<int>(0);
  std::atomic<bool> queued_ran{false};
  std::latch first_started(1);
  {
    Runtime rt({.async_threads = 1});
    Runtime* self = &rt;
    // The only async thread stays busy until the runtime refuses new tasks, i.e. shutdown has begun.
    rt.spawn([&, self] {
      first_started.count_down();
      while (self->spawn([] {})) std::this_thread::sleep_for(1ms);
    });
    first_started.wait();
    rt.spawn([&, keep = sentinel] { queued_ran = true; });
    // One count is the test's own pointer, the other the copy captured by the queued task.
    EXPECT_EQ(sentinel.use_count(), 2);
  }
  EXPECT_FALSE(queued_ran.load());
  EXPECT_EQ(sentinel.use_count(), 1);
}

TEST(Runtime, BlockOnDoesNotHangWhenShutdownDropsItsWork) {
  auto rt = std::make_unique<Runtime>(Options{.async_threads = 1, .max_blocking_threads = 1});
  Runtime* self = rt.get();
  std::latch busy(1);
  rt->spawn_blocking([&, self] {
    busy.count_down();
    while (self->spawn([] {})) std::this_thread::sleep_for(1ms);
  });
  busy.wait();
  // The one blocking thread is taken, so this work waits in the queue until shutdown drops it.
  auto waiter = std::async(std::launch::async, [self] { return self->block_on([] { return 1; }); });
  // Gives the helper thread time to queue its block_on before shutdown begins.
  std::this_thread::sleep_for(50ms);
  rt.reset();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), std::nullopt);
}

TEST(Runtime, IdleBlockingThreadsEndAndNewOnesStartOnDemand) {
  Runtime rt({.async_threads = 1, .max_blocking_threads = 4, .blocking_keep_alive = 20ms});
  EXPECT_EQ(rt.block_on([] { return 1; }), 1);
  // Polls for about 1 s at most (500 times 2 ms), because a thread ends some time after its 20 ms
  // of idling.
  for (int i = 0; i < 500 && rt.blocking_threads() > 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(rt.blocking_threads(), 0u);
  EXPECT_EQ(rt.block_on([] { return 2; }), 2);
}

TEST(Runtime, SharedRuntimeIsOneInstance) {
  EXPECT_EQ(&shared(), &shared());
  EXPECT_EQ(shared().block_on([] { return 3; }), 3);
}

}  // namespace
}  // namespace lumen::runtime

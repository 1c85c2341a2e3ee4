// The task pool's stop: queued work dropped, running work waited for up to a deadline; and its
// queue, which refuses work past its capacity.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>

#include "shell/task_runner.hpp"

namespace selvaro::shell {
namespace {

using namespace std::chrono_literals;

// Counts how many copies of it are still alive, to see dropped work released.
struct Token {
  explicit Token(std::atomic<int>& alive) : alive(alive) { ++alive; }
  ~Token() { --alive; }
  std::atomic<int>& alive;
};

TEST(ThreadPoolStop, RunningWorkFinishesQueuedWorkIsDroppedAndLaterWorkNeverRuns) {
  ThreadPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> ran{0};
  std::atomic<int> alive{0};
  pool.spawn([&, released] {
    started.set_value();
    released.wait();
    ++ran;
  });
  started.get_future().wait();
  pool.spawn([&, token = std::make_shared<Token>(alive)] { ++ran; });  // queued behind it
  EXPECT_EQ(alive, 1);

  auto stopping = std::async(std::launch::async, [&] { return pool.stop(10s); });
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout) << "waits for running work";
  release.set_value();
  EXPECT_TRUE(stopping.get());
  EXPECT_EQ(ran, 1) << "the queued task was dropped, not run";
  EXPECT_EQ(alive, 0) << "and its captures released";

  EXPECT_FALSE(pool.spawn([&, token = std::make_shared<Token>(alive)] { ++ran; }));
  EXPECT_EQ(alive, 0) << "work spawned after the stop is dropped at once";
  EXPECT_EQ(ran, 1);
}

TEST(ThreadPoolStop, ADeadlineGivesUpOnAStuckTaskAndThePoolCanStillGo) {
  auto pool = std::make_unique<ThreadPool>(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<bool> finished{false};
  pool->spawn([&, released] {
    started.set_value();
    released.wait();
    finished = true;
  });
  started.get_future().wait();
  EXPECT_FALSE(pool->stop(20ms));
  // Destroying the pool leaves the stuck worker to finish on its own.
  pool.reset();
  release.set_value();
  while (!finished) std::this_thread::yield();
}

TEST(ThreadPoolQueue, WorkPastTheCapacityIsRefusedAndDroppedUnrunAtOnce) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> ran{0};
  std::atomic<int> alive{0};
  std::latch queuedRan(2);
  std::promise<void> ranAgain;
  const auto queued = [&] {
    return [&, token = std::make_shared<Token>(alive)] {
      ++ran;
      queuedRan.count_down();
    };
  };
  ThreadPool pool(1, 2);  // last, so its workers are joined before what they use goes
  ASSERT_TRUE(pool.spawn([&, released] {
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();  // the worker is busy, so what follows waits in the queue

  EXPECT_TRUE(pool.spawn(queued())) << "the running task takes no place in the queue";
  EXPECT_TRUE(pool.spawn(queued()));
  EXPECT_EQ(alive, 2);
  EXPECT_FALSE(pool.spawn(queued()));
  EXPECT_EQ(alive, 2) << "the refused task's captures were released before spawn returned";

  release.set_value();
  queuedRan.wait();
  EXPECT_EQ(ran, 2) << "the refused task never ran";
  // The queue has emptied: there is room again.
  EXPECT_TRUE(pool.spawn([&] { ranAgain.set_value(); }));
  ranAgain.get_future().wait();
}

TEST(ThreadPoolQueue, DefaultsToTheSharedCapacity) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  ThreadPool pool(1);
  ASSERT_TRUE(pool.spawn([&, released] {
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();
  std::size_t queued = 0;
  while (queued <= kMaxQueuedTasks && pool.spawn([] {})) ++queued;
  EXPECT_EQ(queued, kMaxQueuedTasks);
  release.set_value();
}

}  // namespace
}  // namespace selvaro::shell

// The task pool's stop: queued work dropped, running work waited for up to a deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

  pool.spawn([&, token = std::make_shared<Token>(alive)] { ++ran; });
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

}  // namespace
}  // namespace selvaro::shell

// Hops to the main thread: window operations from task threads, and the exit releasing them;
// calls told in order without waiting; platform objects released on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/on_main_thread.hpp"
#include "shell/window.hpp"
#include "unit/bridge/fakes.hpp"

namespace selvaro::shell {
namespace {

using bridge::testing::FakeMainThread;
using selvaro::testing::RecordingWebView;

// Records the thread each native operation ran on.
class ThreadRecordingWindow final : public Window {
 public:
  explicit ThreadRecordingWindow(FakeMainThread& main)
      : Window(Label{"main"}, main), view_("main", main, "https://app.example.test/") {}
  WebView& webview() override { return view_; }

  std::atomic<int> shows{0};
  std::thread::id showThread;
  bool visible = true;

 protected:
  Result<> showImpl() override {
    showThread = std::this_thread::get_id();
    ++shows;
    return {};
  }
  Result<> hideImpl() override { return fail("cannot hide"); }
  Result<> unminimizeImpl() override { return {}; }
  Result<> setFocusImpl(ActivationToken) override { return {}; }
  Result<> minimizeImpl() override { return {}; }
  Result<> maximizeImpl() override { return {}; }
  Result<> unmaximizeImpl() override { return {}; }
  Result<> closeImpl() override { return {}; }
  Result<> destroyImpl() override { return {}; }
  Result<> setTitleImpl(std::string) override { return {}; }
  Result<std::string> titleImpl() const override { return std::string(); }
  Result<WindowState> stateImpl() const override { return WindowState{.visible = visible}; }
  Result<WindowFlags> flagsImpl() const override { return WindowFlags{}; }
  Result<WindowGeometry> geometryImpl() const override { return WindowGeometry{}; }
  Result<MonitorLayout> monitorsImpl() const override { return MonitorLayout{}; }
  Result<LogicalPoint> cursorPositionImpl() const override { return LogicalPoint{}; }

 private:
  RecordingWebView view_;
};

TEST(MainThreadHop, AWindowCallFromATaskThreadRunsOnTheMainThreadAndHandsItsResultBack) {
  FakeMainThread main;
  ThreadRecordingWindow window(main);
  auto task = std::async(std::launch::async, [&] {
    auto shown = window.show();
    auto hidden = window.hide();
    auto visible = window.isVisible();
    return std::tuple(shown.has_value(), hidden ? std::string() : hidden.error().message,
                      visible.value_or(false));
  });
  // Nothing native happens until the main thread runs the hops.
  ASSERT_TRUE(main.runUntil(
      [&] { return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(task.get(), std::make_tuple(true, std::string("cannot hide"), true));
  EXPECT_EQ(window.showThread, main.id());

  // On the main thread the call runs at once.
  ASSERT_TRUE(window.show());
  EXPECT_EQ(window.shows, 2);
}

TEST(MainThreadHop, TheExitReleasesAWaitingTaskAndLaterHopsFailAtOnce) {
  FakeMainThread main;
  ThreadRecordingWindow window(main);
  auto task = std::async(std::launch::async, [&] {
    auto result = window.show();  // waits: nobody runs the main thread yet
    return result ? std::string("ran") : result.error().message;
  });
  // The hop has been posted once the queue holds work; the main thread then begins the exit
  // instead of running it, as the exit sequence does.
  ASSERT_TRUE(main.waitForPending());
  main.beginEnding();
  EXPECT_EQ(task.get(), kApplicationEnding);
  // The hop that was queued never runs now: the task was told it did not happen.
  main.drain();
  EXPECT_EQ(window.shows, 0);

  auto late = std::async(std::launch::async, [&] { return window.show(); }).get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, kApplicationEnding);
  EXPECT_EQ(main.pendingCount(), 0u) << "a hop after the exit began posts nothing";
  // The main thread itself still works during the exit.
  EXPECT_TRUE(window.show());
}

TEST(MainThreadTell, TellsKeepTheirOrderAcrossThreadsAndOneFromTheMainThreadWaitsBehindThem) {
  FakeMainThread main;
  OnMainThread object(main);
  std::vector<std::string> ran;  // touched on the main thread only
  bool allOnMain = true;
  const auto record = [&](std::string what) {
    return [&, what = std::move(what)] {
      allOnMain = allOnMain && main.isCurrent();
      ran.push_back(what);
    };
  };
  object.tell(record("main 1"));  // nothing on its way: runs at once
  ASSERT_EQ(ran, std::vector<std::string>{"main 1"});
  std::thread first([&] {
    for (int i = 0; i < 50; ++i) object.tell(record("a" + std::to_string(i)));
  });
  std::thread second([&] {
    for (int i = 0; i < 50; ++i) object.tell(record("b" + std::to_string(i)));
  });
  first.join();
  second.join();
  object.tell(record("main 2"));  // earlier tells are on their way: it waits behind them
  EXPECT_EQ(ran.size(), 1u);
  main.drain();
  ASSERT_EQ(ran.size(), 102u);
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(ran.back(), "main 2");
  int nextA = 0;
  int nextB = 0;
  for (const auto& what : ran) {
    if (what[0] == 'a') {
      EXPECT_EQ(what, "a" + std::to_string(nextA++));
    } else if (what[0] == 'b') {
      EXPECT_EQ(what, "b" + std::to_string(nextB++));
    }
  }
  EXPECT_EQ(nextA, 50);
  EXPECT_EQ(nextB, 50);
}

TEST(MainThreadTell, TellsStillQueuedWhenTheObjectGoesNeverRun) {
  FakeMainThread main;
  auto ran = std::make_shared<int>(0);
  {
    OnMainThread object(main);
    std::thread([&] { object.tell([ran] { ++*ran; }); }).join();
    ASSERT_EQ(main.pendingCount(), 1u);
  }
  main.drain();
  EXPECT_EQ(*ran, 0);
  EXPECT_EQ(ran.use_count(), 1) << "what the dropped tell held is released";
}

TEST(MainThreadRelease, AnObjectLetGoOfLastOffTheMainThreadIsDestroyedOnIt) {
  FakeMainThread main;
  struct Native {
    std::thread::id* destroyedOn;
    ~Native() { *destroyedOn = std::this_thread::get_id(); }
  };
  std::thread::id destroyedOn;
  auto held = releasedOnMainThread(new Native{&destroyedOn}, main);
  std::thread([held = std::move(held)]() mutable { held.reset(); }).join();
  EXPECT_EQ(destroyedOn, std::thread::id{}) << "not destroyed on the thread that let go";
  main.drain();
  EXPECT_EQ(destroyedOn, main.id());
  // Let go of on the main thread, it goes at once.
  auto local = releasedOnMainThread(new Native{&destroyedOn}, main);
  destroyedOn = {};
  local.reset();
  EXPECT_EQ(destroyedOn, main.id());
}

}  // namespace
}  // namespace selvaro::shell

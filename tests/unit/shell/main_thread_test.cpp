// Hops to the main thread: window operations from task threads, and the exit releasing them.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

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

}  // namespace
}  // namespace selvaro::shell

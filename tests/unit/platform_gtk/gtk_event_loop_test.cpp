#include <gtest/gtest.h>

#include <glib.h>

#include "platform/gtk/gtk_event_loop.hpp"

namespace selvaro::platform::gtk {
namespace {

// While a page floods the program, the engine's sources are ready on every turn of the loop, and
// work posted to the main thread (answers, tray choices, the quit) must still run.
TEST(GtkEventLoop, PostedWorkRunsWhileTheLoopIsNeverIdle) {
  GtkEventLoop loop;
  const guint busy = g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  // Only a bound for the failure: posted work that never runs ends the loop with 99.
  const guint bound = g_timeout_add_full(
      G_PRIORITY_HIGH, 10000,
      [](gpointer self) -> gboolean {
        (void)static_cast<GtkEventLoop*>(self)->requestExit(99);
        return G_SOURCE_REMOVE;
      },
      &loop, nullptr);
  int ran = 0;
  shell::LoopHandlers handlers;
  handlers.onReady = [&] {
    loop.post([&] {
      ++ran;
      (void)loop.requestExit(7);
    });
  };
  const int status = loop.run(std::move(handlers));
  g_source_remove(busy);
  if (status != 99) g_source_remove(bound);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace selvaro::platform::gtk

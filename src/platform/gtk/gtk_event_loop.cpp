#include "platform/gtk/gtk_event_loop.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <memory>

namespace selvaro::platform::gtk {

GtkEventLoop::GtkEventLoop()
    : mainThread_(std::this_thread::get_id()), loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkEventLoop::~GtkEventLoop() {
  runLeftovers();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(postedMutex_);
    if (postedSource_ != 0) g_source_remove(std::exchange(postedSource_, 0));
    dropped.swap(posted_);
  }
  // Released unlocked: a closure that posts as it goes must not wait for this lock.
  dropped.clear();
  g_main_loop_unref(loop_);
}

void GtkEventLoop::runLeftovers() {
  // Bounded: work that keeps posting more must not hold the process.
  for (int turn = 0; turn < 1000 && runQueued(); ++turn) {
  }
}

bool GtkEventLoop::runQueued() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(postedMutex_);
    work.swap(posted_);
  }
  for (auto& item : work) item();
  return !work.empty();
}

gboolean GtkEventLoop::onPosted(gpointer self) {
  auto* loop = static_cast<GtkEventLoop*>(self);
  {
    // Work posted from now on attaches a source of its own and runs on a later turn.
    std::lock_guard lock(loop->postedMutex_);
    loop->postedSource_ = 0;
  }
  loop->runQueued();
  return G_SOURCE_REMOVE;
}

void GtkEventLoop::post(std::function<void()> work) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(work));
  // One idle source runs all of it, in order; it is safe from any thread and always defers, so
  // posted work never re-enters. At the default priority, not the idle one: while a page keeps
  // the engine busy, idle work would wait without end, and with it every answer, tray choice and
  // quit that comes this way.
  if (postedSource_ == 0) {
    postedSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoop::onPosted, this, nullptr);
  }
}

bool GtkEventLoop::isCurrent() const {
  return std::this_thread::get_id() == mainThread_;
}

int GtkEventLoop::run(shell::LoopHandlers handlers) {
  handlers_ = std::move(handlers);
  state_ = State::Running;
  post([this] {
    if (handlers_.onReady) handlers_.onReady();
  });
  // The session ending (or Ctrl+C in a terminal) is an ordinary exit request.
  const auto onSignal = [](gpointer self) -> gboolean {
    (void)static_cast<GtkEventLoop*>(self)->requestExit(0);
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, onSignal, this);
  const guint intr = g_unix_signal_add(SIGINT, onSignal, this);
  g_main_loop_run(loop_);
  g_source_remove(term);
  g_source_remove(intr);
  state_ = State::Ending;
  if (handlers_.onExit) handlers_.onExit();
  runLeftovers();
  state_ = State::Left;
  return exitStatus_;
}

shell::Result<> GtkEventLoop::requestExit(std::optional<int> status) {
  switch (state_) {
    case State::NotStarted:
    case State::Left:
      return shell::fail("the event loop is not running");
    case State::Ending:
      // The first request's status stands; its clean-up is already on its way.
      return {};
    case State::Running:
      break;
  }
  if (handlers_.onExitRequested && handlers_.onExitRequested(status)) return {};
  exitStatus_ = status.value_or(0);
  state_ = State::Ending;
  g_main_loop_quit(loop_);
  return {};
}

}  // namespace selvaro::platform::gtk

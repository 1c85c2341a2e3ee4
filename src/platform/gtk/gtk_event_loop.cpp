#include "platform/gtk/gtk_event_loop.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <memory>

namespace selvaro::platform::gtk {
namespace {

gboolean runPosted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

GtkEventLoop::GtkEventLoop()
    : mainThread_(std::this_thread::get_id()), loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkEventLoop::~GtkEventLoop() {
  runLeftovers();
  g_main_loop_unref(loop_);
}

void GtkEventLoop::runLeftovers() {
  // Bounded: work that keeps posting more must not hold the process.
  for (int turn = 0; turn < 10000 && g_main_context_pending(nullptr); ++turn) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

void GtkEventLoop::post(std::function<void()> work) {
  // g_idle_add_full is safe from any thread and always defers, so posted work never re-enters.
  g_idle_add_full(G_PRIORITY_DEFAULT, &runPosted, new std::function<void()>(std::move(work)),
                  &deletePosted);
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

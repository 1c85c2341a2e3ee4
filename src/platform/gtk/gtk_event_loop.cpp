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
  g_main_loop_unref(loop_);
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
  running_ = true;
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
  running_ = false;
  if (handlers_.onExit) handlers_.onExit();
  return exitStatus_;
}

shell::Result<> GtkEventLoop::requestExit(std::optional<int> status) {
  if (!running_) return shell::fail("the event loop is not running");
  if (handlers_.onExitRequested && handlers_.onExitRequested(status)) return {};
  exitStatus_ = status.value_or(0);
  running_ = false;
  g_main_loop_quit(loop_);
  return {};
}

}  // namespace selvaro::platform::gtk

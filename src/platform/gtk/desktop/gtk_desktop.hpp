#pragma once

#include <glib.h>

#include <memory>

#include "shell/desktop.hpp"
#include "shell/main_thread.hpp"

namespace selvaro::platform::gtk {

class FreedesktopNotifier;

// A GLib error as the shell sees it: its message, and the errno it stands for. Spawn and file
// errors carry one; GIO's not found and permission denied are 2 and 13; a D-Bus name without an
// owner or an unknown object is 2, a refused D-Bus call 13; anything else is 5. A null error
// gives a generic message with 5.
shell::DesktopError desktopErrorOf(const GError* error);
// Hands a desktop call's outcome to its completion, if there is one.
void finishDesktopCall(const shell::DesktopDone& done, const GError* error);

// Desktop services through GLib and GIO. Native calls start on the main thread (where the shell's
// half brings them), a program is started on a GIO worker thread, and every completion is
// delivered on the main thread.
class GtkDesktop final : public shell::Desktop {
 public:
  explicit GtkDesktop(shell::MainThread& main);

  std::optional<std::string> environment(std::string_view name) const override;
  std::string homeFolder() const override;
  std::string downloadFolder() const override;
  std::string dataHome() const override;
  std::string cacheHome() const override;
  // XDG base and user folders; Executables is ~/.local/bin and Fonts the data folder's "fonts",
  // as the XDG specifications name them. A program here installs no resources of its own.
  shell::KnownFolderResult knownFolder(shell::KnownFolder folder) const override;
  shell::Result<> randomBytes(std::span<std::byte> out) override;
  // Main thread: the session bus went away, which the platform has said for every service on it.
  void desktopBusGone();

 protected:
  // An empty argv fails with EINVAL (22).
  void spawnDetachedImpl(std::vector<std::string> argv, shell::DesktopDone done) override;
  void openUriImpl(std::string uri, shell::DesktopDone done) override;
  void showFolderImpl(std::string path, shell::DesktopDone done) override;
  // Through the session bus's notification server (see FreedesktopNotifier).
  void notifyImpl(shell::DesktopNotification notification, shell::DesktopDone done) override;

 private:
  shell::MainThread& main_;
  std::shared_ptr<FreedesktopNotifier> notifier_;  // used on the main thread only
};

}  // namespace selvaro::platform::gtk

/*
 * Declares the shell's desktop services for GTK, a class without state of its own whose calls each
 * stand alone.
 */
#pragma once

#include "shell/desktop.hpp"

namespace selvaro::platform::gtk {

// Desktop services through GLib and GIO; nothing here waits on another process.
class GtkDesktop final : public shell::Desktop {
 public:
  std::optional<std::string> environment(std::string_view name) const override;
  shell::Result<> spawnDetached(const std::vector<std::string>& argv) override;
  // Success means only that the launch was requested; a failure found later is not reported. The
  // same holds for showFolder, once its path has become a URI.
  shell::Result<> openUri(const std::string& uri) override;
  shell::Result<> showFolder(const std::string& path) override;
  shell::Result<> notify(const shell::DesktopNotification& notification) override;
  std::string homeFolder() const override;
  std::string downloadFolder() const override;
  std::string dataHome() const override;
  std::string cacheHome() const override;
  shell::Result<> randomBytes(std::span<std::byte> out) override;
};

}  // namespace selvaro::platform::gtk

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/main_thread.hpp"
#include "shell/tray.hpp"

namespace selvaro::platform::gtk {

// The tray as a StatusNotifierItem on the session bus, with its menu over com.canonical.dbusmenu.
// Hosts report a left click as Activate, a right click as ContextMenu and a middle click as
// SecondaryActivate. The first item owns the name org.kde.StatusNotifierItem-<pid>-1; later
// ones (icons a page builds) share the connection, where libdbusmenu exports every menu, and
// register by object path; a hidden or removed one turns Passive. Without a StatusNotifierWatcher
// the program runs without an icon and registers as soon as a watcher appears. Nothing here waits
// on the bus except removeAll().
class SniTray final : public shell::Tray {
 public:
  explicit SniTray(shell::MainThread& main);
  ~SniTray() override;
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // One exported item; internal, named here so the implementation's callbacks can reach it.
  struct Item;

  // Takes one item off the bus without waiting for it. Main thread.
  void remove(const std::shared_ptr<Item>& item);
  // The session bus went away and the platform said so: the icons are gone with it, and nothing
  // more about them needs saying.
  void desktopBusGone() { reported_ = true; }

 protected:
  shell::Result<std::shared_ptr<shell::TrayIcon>> buildImpl(shell::TrayIconSpec spec) override;
  // Unexports every item and menu and releases their bus names, waiting for the bus.
  void removeAllImpl() override;

 private:
  friend struct Item;
  // Says once per process, on standard error, that the tray cannot be shown (yet).
  void reportMissingTray(const std::string& why);

  shell::MainThread& main_;
  std::vector<std::shared_ptr<Item>> items_;
  int nextNumber_ = 1;
  bool reported_ = false;
};

}  // namespace selvaro::platform::gtk

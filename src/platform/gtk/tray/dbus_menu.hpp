#pragma once

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/menus.hpp"

namespace selvaro::platform::gtk {

// A menu exported over com.canonical.dbusmenu at one object path of the shared session
// connection (libdbusmenu), as a tray item's host reads it. A choice is reported by its item's
// id, on the main loop, for as long as this object lives.
class DbusMenu {
 public:
  using Chosen = std::function<void(const std::string& id)>;

  DbusMenu(const std::string& objectPath, Chosen chosen);
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Shows `menu` (nothing: an empty menu) in place of what was shown; hosts are told that the
  // whole layout changed.
  void show(const std::optional<shell::Menu>& menu);

 private:
  void addEntries(DbusmenuMenuitem* parent, const std::vector<shell::MenuItem>& entries);

  // Held weakly by every entry's signal, so a late activation after this object has gone does
  // nothing.
  std::shared_ptr<const Chosen> chosen_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
};

}  // namespace selvaro::platform::gtk

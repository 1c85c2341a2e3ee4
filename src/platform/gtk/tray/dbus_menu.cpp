/*
 * Turns a menu description into a tree of dbusmenu items and hands its root to a server at one
 * object path. Each show builds the tree afresh: addEntries walks the items, calls itself for
 * submenus, and gives every other entry except separators an activation handler. That handler
 * carries the entry's id and a weak reference to the callback, so a choice reaches the callback
 * without going through the DbusMenu object.
 */
#include "platform/gtk/tray/dbus_menu.hpp"

#include <libdbusmenu-glib/client.h>

#include <utility>

#include "platform/gtk/tray/gtk_menus.hpp"

namespace selvaro::platform::gtk {
namespace {

// Allocated for one activatable entry and owned by its signal connection; the id is a copy because
// the menu passed to show is not kept.
struct MenuChoice {
  std::weak_ptr<const DbusMenu::Chosen> chosen;
  std::string id;
};

// Runs when the connection goes, with the item at the latest, and is the one place a MenuChoice is
// freed.
void deleteMenuChoice(gpointer data, GClosure*) {
  delete static_cast<MenuChoice*>(data);
}

// dbusmenu labels read "_" as a mnemonic marker; a page's text is shown as written.
std::string literalLabel(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Doubling makes the marker a literal: "save_as" becomes "save__as", which a host draws with
    // one underscore.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// The "shortcut" property: one key combination, modifiers first, e.g. [["Control", "s"]].
GVariant* shortcutOf(const shell::Accelerator& accelerator) {
  // The key goes last whatever modifiers are set: control and shift with "s" give [["Control",
  // "Shift", "s"]], and no modifiers give [["s"]].
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  if (accelerator.control) g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_CONTROL);
  if (accelerator.alt) g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_ALT);
  if (accelerator.shift) g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_SHIFT);
  if (accelerator.super) g_variant_builder_add(&keys, "s", DBUSMENU_MENUITEM_SHORTCUT_SUPER);
  g_variant_builder_add(&keys, "s", accelerator.key.c_str());
  // The ended builder yields a floating reference, which the outer array takes over, so nothing is
  // released here.
  GVariant* combination = g_variant_builder_end(&keys);
  return g_variant_new_array(G_VARIANT_TYPE("as"), &combination, 1);
}

// "icon-data" wants PNG bytes.
void setIconData(DbusmenuMenuitem* entry, const shell::Image& image) {
  const auto pixbuf = pixbufOf(image);
  // An image that gives no pixbuf leaves the entry without an icon; the entry itself is still
  // shown.
  if (!pixbuf) return;
  gchar* png = nullptr;
  gsize size = 0;
  if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", nullptr, nullptr)) {
    dbusmenu_menuitem_property_set_byte_array(entry, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                              reinterpret_cast<const guchar*>(png), size);
  }
  g_free(png);
}

void onMenuItemActivated(DbusmenuMenuitem*, guint, gpointer data) {
  const auto* choice = static_cast<MenuChoice*>(data);
  // The lock keeps the callback alive for the whole call, even if the call destroys the DbusMenu.
  if (const auto chosen = choice->chosen.lock()) (*chosen)(choice->id);
}

}  // namespace

DbusMenu::DbusMenu(const std::string& objectPath, Chosen chosen)
    : chosen_(std::make_shared<const Chosen>(std::move(chosen))),
      server_(GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(objectPath.c_str()))) {}

void DbusMenu::show(const std::optional<shell::Menu>& menu) {
  // A new root: the server tells hosts that the whole layout changed.
  root_ = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
  dbusmenu_menuitem_property_set(root_.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                 DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
  // Filled before it is handed to the server, so hosts are given the finished tree; without a menu
  // the root stays childless.
  if (menu) addEntries(root_.get(), menu->items);
  if (server_) dbusmenu_server_set_root(server_.get(), root_.get());
}

void DbusMenu::addEntries(DbusmenuMenuitem* parent, const std::vector<shell::MenuItem>& entries) {
  for (const auto& entry : entries) {
    const auto child = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    DbusmenuMenuitem* item = child.get();
    if (entry.kind == shell::MenuItemKind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
      dbusmenu_menuitem_child_append(parent, item);
      continue;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   literalLabel(entry.label).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    if (entry.kind == shell::MenuItemKind::Check) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                       : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    if (entry.icon) setIconData(item, *entry.icon);
    if (entry.accelerator) {
      dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                             shortcutOf(*entry.accelerator));
    }
    if (entry.kind == shell::MenuItemKind::Submenu) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      // Children are added before the submenu joins its parent, and choosing the submenu entry
      // itself reports nothing.
      addEntries(item, entry.items);
    } else {
      g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                            G_CALLBACK(onMenuItemActivated), new MenuChoice{chosen_, entry.id},
                            &deleteMenuChoice, GConnectFlags{});
    }
    dbusmenu_menuitem_child_append(parent, item);  // the parent takes its own reference
  }
}

}  // namespace selvaro::platform::gtk

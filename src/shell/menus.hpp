#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/activation.hpp"
#include "shell/image.hpp"
#include "shell/label.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

// A keyboard shortcut: modifiers and one key, the key named as X keysyms name it ("s", "F5",
// "Return", "plus", …), so "Ctrl+Shift+S" is {control, shift, "s"}.
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

enum class MenuItemKind { Normal, Check, Separator, Submenu };

// One entry of a menu as a facility shows it. Choosing it reports `id`.
struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
  MenuItemKind kind = MenuItemKind::Normal;
  bool checked = false;         // check items
  std::optional<Image> icon;    // shown beside the label
  std::vector<MenuItem> items;  // submenus, top to bottom
};

struct Menu {
  std::vector<MenuItem> items;  // top to bottom
};

// A menu item was chosen; delivered to the application-wide menu handlers.
struct MenuEvent {
  std::string id;
  // The desktop's permission to raise a window that came with the event, if any.
  ActivationToken activation{};
};

// Receives the id of the chosen item, on the main thread, after the menu has closed.
using MenuChoiceHandler = std::function<void(const MenuEvent&)>;

// A point in a window's content, in logical pixels from its top-left corner.
struct MenuPosition {
  int x = 0;
  int y = 0;
};

// What a standard menu entry does to the window it belongs to.
enum class WindowAction {
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  CloseWindow
};

// What an "about" entry shows; empty fields are left out.
struct AboutInfo {
  std::string name;
  std::string version;
  std::string comments;
  std::string copyright;
};

// A menu shown as a window's menu bar, for as long as the handle lives or until remove(); then
// the web view has the window's whole content again. Thread contract: main thread only.
class MenuBar {
 public:
  virtual ~MenuBar() = default;
  // Shows `menu` in place of what the bar showed; fails once the bar or its window is gone.
  virtual Result<> update(Menu menu) = 0;
  // Idempotent; also fine after the window has gone.
  virtual void remove() = 0;
};

// Menus a page builds, shown as pop-ups or as menu bars in windows. Thread contract: main
// thread only; choices reach their handler on the main thread.
class Menus {
 public:
  virtual ~Menus() = default;
  // Opens `menu` over the window, at `at` or, without it, at the pointer; returns at once.
  virtual Result<> popup(const Label& window, Menu menu, std::optional<MenuPosition> at,
                         MenuChoiceHandler onChosen) = 0;
  // Puts `menu` above the window's web view as its menu bar, replacing the bar it had.
  virtual Result<std::shared_ptr<MenuBar>> setWindowMenu(const Label& window, Menu menu,
                                                         MenuChoiceHandler onChosen) = 0;
  virtual Result<> perform(const Label& window, WindowAction action) = 0;
  virtual Result<> showAbout(const Label& window, AboutInfo info) = 0;
};

}  // namespace selvaro::shell

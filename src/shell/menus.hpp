#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/activation.hpp"
#include "shell/image.hpp"
#include "shell/label.hpp"
#include "shell/on_main_thread.hpp"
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
// the web view has the window's whole content again. Thread contract: every operation from any
// thread (each hops to the main thread); the platform hands bars out so that they are destroyed
// on the main thread.
class MenuBar {
 public:
  explicit MenuBar(MainThread& mainThread) : onMain_(mainThread) {}
  virtual ~MenuBar() = default;
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Shows `menu` in place of what the bar showed; fails once the bar or its window is gone.
  Result<> update(Menu menu) {
    return onMain_.ask([this, &menu] { return updateImpl(std::move(menu)); });
  }
  // Idempotent; also fine after the window has gone.
  void remove() {
    onMain_.askDone([this] { removeImpl(); });
  }

 protected:
  virtual Result<> updateImpl(Menu menu) = 0;
  virtual void removeImpl() = 0;

 private:
  OnMainThread onMain_;
};

// Menus a page builds, shown as pop-ups or as menu bars in windows. Thread contract: every
// operation from any thread (each hops to the main thread); choices reach their handler on the
// main thread.
class Menus {
 public:
  explicit Menus(MainThread& mainThread) : onMain_(mainThread) {}
  virtual ~Menus() = default;
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;

  // Opens `menu` over the window, at `at` or, without it, at the pointer; returns at once.
  Result<> popup(const Label& window, Menu menu, std::optional<MenuPosition> at,
                 MenuChoiceHandler onChosen) {
    return onMain_.ask([&] { return popupImpl(window, std::move(menu), at, std::move(onChosen)); });
  }
  // Puts `menu` above the window's web view as its menu bar, replacing the bar it had.
  Result<std::shared_ptr<MenuBar>> setWindowMenu(const Label& window, Menu menu,
                                                 MenuChoiceHandler onChosen) {
    return onMain_.ask(
        [&] { return setWindowMenuImpl(window, std::move(menu), std::move(onChosen)); });
  }
  Result<> perform(const Label& window, WindowAction action) {
    return onMain_.ask([&] { return performImpl(window, action); });
  }
  Result<> showAbout(const Label& window, AboutInfo info) {
    return onMain_.ask([&] { return showAboutImpl(window, std::move(info)); });
  }

 protected:
  virtual Result<> popupImpl(const Label& window, Menu menu, std::optional<MenuPosition> at,
                             MenuChoiceHandler onChosen) = 0;
  virtual Result<std::shared_ptr<MenuBar>> setWindowMenuImpl(const Label& window, Menu menu,
                                                             MenuChoiceHandler onChosen) = 0;
  virtual Result<> performImpl(const Label& window, WindowAction action) = 0;
  virtual Result<> showAboutImpl(const Label& window, AboutInfo info) = 0;
  MainThread& mainThread() const { return onMain_.mainThread(); }

 private:
  OnMainThread onMain_;
};

}  // namespace selvaro::shell

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/image.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;  // top to bottom
};

// A menu item was chosen; delivered to the application-wide menu handlers.
struct MenuEvent {
  std::string id;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
  int x = 0;
  int y = 0;
  std::string trayId;
};

// What a tray icon is built from.
struct TrayIconSpec {
  std::string id;
  std::optional<Image> image;
  std::optional<Menu> menu;
  bool menuOnLeftClick = true;
  std::function<void(const MenuEvent&)> onMenuEvent;
  std::function<void(const TrayIconEvent&)> onIconEvent;
};

// One icon in the tray. Thread contract: any thread (it only reports its id).
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
};

// The platform's notification-area facility. Thread contract: main thread only; the icons'
// handlers are called on the main thread.
class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon; menu choices go to onMenuEvent, icon input to onIconEvent.
  virtual Result<std::shared_ptr<TrayIcon>> build(TrayIconSpec spec) = 0;
  // Removes every icon before the process ends.
  virtual void removeAll() = 0;
};

}  // namespace selvaro::shell

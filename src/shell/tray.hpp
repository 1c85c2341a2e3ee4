#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/activation.hpp"
#include "shell/image.hpp"
#include "shell/menus.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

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
  // The desktop's permission to raise a window that came with the click, if any.
  ActivationToken activation{};
};

// What a tray icon is built from.
struct TrayIconSpec {
  std::string id;  // empty: the tray picks one
  std::optional<Image> image;
  std::optional<Menu> menu;
  bool menuOnLeftClick = true;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool visible = true;
  std::function<void(const MenuEvent&)> onMenuEvent;
  std::function<void(const TrayIconEvent&)> onIconEvent;
};

// One icon in the tray. Dropping the handle leaves the icon in the tray; remove() takes it out.
// Thread contract: id() from any thread, everything else on the main thread. Once the icon has
// been removed (by remove() or by Tray::removeAll()) the setters fail.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual Result<> setImage(std::optional<Image> image) = 0;
  virtual Result<> setMenu(std::optional<Menu> menu) = 0;
  virtual Result<> setTooltip(std::optional<std::string> tooltip) = 0;
  virtual Result<> setTitle(std::optional<std::string> title) = 0;
  virtual Result<> setVisible(bool visible) = 0;
  virtual Result<> setMenuOnLeftClick(bool menuOnLeftClick) = 0;
  // Idempotent.
  virtual void remove() = 0;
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

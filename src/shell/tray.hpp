#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/activation.hpp"
#include "shell/image.hpp"
#include "shell/menus.hpp"
#include "shell/on_main_thread.hpp"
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
// Thread contract: every operation from any thread (each hops to the main thread); id() answers
// where it is asked. Once the icon has been removed (by remove() or by Tray::removeAll()) the
// setters fail. The platform supplies one *Impl per operation, always called on the main thread,
// and hands icons out so that they are destroyed there.
class TrayIcon {
 public:
  explicit TrayIcon(MainThread& mainThread) : onMain_(mainThread) {}
  virtual ~TrayIcon() = default;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  virtual const std::string& id() const = 0;
  Result<> setImage(std::optional<Image> image) {
    return onMain_.ask([this, &image] { return setImageImpl(std::move(image)); });
  }
  Result<> setMenu(std::optional<Menu> menu) {
    return onMain_.ask([this, &menu] { return setMenuImpl(std::move(menu)); });
  }
  Result<> setTooltip(std::optional<std::string> tooltip) {
    return onMain_.ask([this, &tooltip] { return setTooltipImpl(std::move(tooltip)); });
  }
  Result<> setTitle(std::optional<std::string> title) {
    return onMain_.ask([this, &title] { return setTitleImpl(std::move(title)); });
  }
  Result<> setVisible(bool visible) {
    return onMain_.ask([this, visible] { return setVisibleImpl(visible); });
  }
  Result<> setMenuOnLeftClick(bool menuOnLeftClick) {
    return onMain_.ask([this, menuOnLeftClick] { return setMenuOnLeftClickImpl(menuOnLeftClick); });
  }
  // Idempotent.
  void remove() {
    onMain_.askDone([this] { removeImpl(); });
  }

 protected:
  virtual Result<> setImageImpl(std::optional<Image> image) = 0;
  virtual Result<> setMenuImpl(std::optional<Menu> menu) = 0;
  virtual Result<> setTooltipImpl(std::optional<std::string> tooltip) = 0;
  virtual Result<> setTitleImpl(std::optional<std::string> title) = 0;
  virtual Result<> setVisibleImpl(bool visible) = 0;
  virtual Result<> setMenuOnLeftClickImpl(bool menuOnLeftClick) = 0;
  virtual void removeImpl() = 0;

 private:
  OnMainThread onMain_;
};

// The platform's notification-area facility. Thread contract: every operation from any thread
// (each hops to the main thread); the icons' handlers are called on the main thread.
class Tray {
 public:
  explicit Tray(MainThread& mainThread) : onMain_(mainThread) {}
  virtual ~Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the icon; menu choices go to onMenuEvent, icon input to onIconEvent.
  Result<std::shared_ptr<TrayIcon>> build(TrayIconSpec spec) {
    return onMain_.ask([this, &spec] { return buildImpl(std::move(spec)); });
  }
  // Removes every icon before the process ends.
  void removeAll() {
    onMain_.askDone([this] { removeAllImpl(); });
  }

 protected:
  virtual Result<std::shared_ptr<TrayIcon>> buildImpl(TrayIconSpec spec) = 0;
  virtual void removeAllImpl() = 0;
  MainThread& mainThread() const { return onMain_.mainThread(); }

 private:
  OnMainThread onMain_;
};

}  // namespace selvaro::shell

#include "program/tray.hpp"

#include <string>
#include <utility>

namespace selvaro::program {
namespace {

shell::MenuItem item(std::string_view id, std::string_view label) {
  // Everything else keeps its default: enabled, no accelerator, no icon, no submenu.
  shell::MenuItem made;
  made.id = std::string(id);
  made.label = std::string(label);
  return made;
}

std::shared_ptr<shell::Window> mainWindow(app::ProgramActions& app) {
  return app.window(shell::Label{std::string(shell::kMainWindowLabel)});
}

void showMain(app::ProgramActions& app, shell::ActivationToken activation) {
  const auto window = mainWindow(app);
  if (!window) return;
  // Each step runs whatever the one before reported; nothing after start-up is fatal.
  (void)window->show();
  (void)window->unminimize();
  (void)window->setFocus(std::move(activation));
}

void hideMain(app::ProgramActions& app) {
  const auto window = mainWindow(app);
  if (!window) return;
  (void)window->hide();
}

void quit(app::ProgramActions& app) {
  if (app.requestExit(0)) return;
  // The loop is gone, so nobody else will clean up: do it here and end the process.
  app.exitCleanup();
  app.endProcess(0);
}

}  // namespace

std::array<shell::MenuItem, 3> createTrayItems() {
  return {item(kQuitId, kQuitLabel), item(kShowId, kShowLabel), item(kHideId, kHideLabel)};
}

shell::Menu trayMenu(const std::array<shell::MenuItem, 3>& created) {
  const auto& [quitItem, showItem, hideItem] = created;
  return shell::Menu{{showItem, hideItem, quitItem}};
}

shell::Result<shell::TrayIconSpec> describeTray(app::ProgramActions& app) {
  const auto icon = app.defaultWindowIcon();
  if (!icon) return shell::fail("the application has no default window icon");
  shell::TrayIconSpec spec;
  spec.image = shell::Image::copyOf(*icon);
  spec.menu = trayMenu(createTrayItems());
  spec.menuOnLeftClick = false;
  spec.onMenuEvent = [&app](const shell::MenuEvent& event) { handleMenuEvent(app, event); };
  spec.onIconEvent = [&app](const shell::TrayIconEvent& event) { handleIconEvent(app, event); };
  return spec;
}

shell::Result<> buildTray(app::ProgramActions& app) {
  auto spec = describeTray(app);
  if (!spec) return std::unexpected(spec.error());
  // The tray facility keeps the icon, its menu and the handlers alive until exit.
  auto icon = app.buildTray(std::move(*spec));
  if (!icon) return std::unexpected(icon.error());
  return {};
}

void handleMenuEvent(app::ProgramActions& app, const shell::MenuEvent& event) {
  if (event.id == kQuitId) {
    quit(app);
  } else if (event.id == kShowId) {
    showMain(app, event.activation);
  } else if (event.id == kHideId) {
    hideMain(app);
  }
}

void handleIconEvent(app::ProgramActions& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayEventKind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Up) {
    showMain(app, event.activation);
  }
}

}  // namespace selvaro::program

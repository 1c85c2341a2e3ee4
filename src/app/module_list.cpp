/*
 * Assembles the full set of modules for the running program, handing each factory just the
 * facilities it needs. Application::registerModules registers them one by one in this order and
 * stops at the first failure, which makes Application::build fail.
 */
#include "app/module_list.hpp"

#include "modules/app.hpp"
#include "modules/event.hpp"
#include "modules/image.hpp"
#include "modules/menu/menu.hpp"
#include "modules/path.hpp"
#include "modules/resources.hpp"
#include "modules/tray.hpp"
#include "modules/webview.hpp"
#include "modules/window.hpp"
#include "services/notification.hpp"
#include "services/opener.hpp"

namespace selvaro::app {

std::vector<bridge::Module> programModules(const ModuleFacilities& f) {
  const auto& facts = f.facts;
  // Shared by the menu and tray modules, so both are given the same menus and the same handler for
  // the program's own choices.
  const modules::MenuReach menuReach{.menus = &f.menus, .program = f.programMenus};
  const services::NotificationSender sender{
      .productName = facts.settings.productName.value_or(facts.package.name),
      .desktopEntry = facts.desktopEntry};

  std::vector<bridge::Module> list;
  list.push_back(services::shellModule(f.desktop, f.clock));
  list.push_back(services::notificationModule(f.desktop, f.tasks, sender, f.clock));
  list.push_back(modules::pathModule(f.traits, f.desktop, facts.settings.identifier));
  list.push_back(modules::eventModule());
  list.push_back(modules::windowModule(f.windows, f.mainThread, f.appearance));
  list.push_back(modules::webviewModule(f.windows));
  list.push_back(modules::appModule(facts));
  list.push_back(modules::resourcesModule());
  list.push_back(modules::imageModule());
  list.push_back(
      modules::menuModule(menuReach, shell::AboutInfo{.name = facts.package.name,
                                                      .version = facts.package.version.text(),
                                                      .comments = {},
                                                      .copyright = {}}));
  list.push_back(modules::trayModule(f.tray, menuReach));
  return list;
}

}  // namespace selvaro::app

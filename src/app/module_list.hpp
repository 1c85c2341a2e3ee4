#pragma once

#include <vector>

#include "bridge/module.hpp"
#include "shell/appearance.hpp"
#include "shell/clock.hpp"
#include "shell/config.hpp"
#include "shell/desktop.hpp"
#include "shell/main_thread.hpp"
#include "shell/menus.hpp"
#include "shell/platform.hpp"
#include "shell/task_runner.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace selvaro::app {

// What the program's modules are built from: the platform's facilities (which outlive every
// call, because the exit stops the tasks before the platform goes) and what the program says
// about itself. Each module is handed only the ones it uses.
struct ModuleFacilities {
  shell::MainThread& mainThread;
  shell::Windows& windows;
  shell::Tray& tray;
  shell::Desktop& desktop;
  shell::TaskRunner& tasks;
  shell::Appearance& appearance;
  shell::Menus& menus;
  const shell::PlatformTraits& traits;
  shell::ProgramFacts facts;
  // The program's own menu handlers (quit, show, hide), which page-built menus reach too.
  shell::MenuChoiceHandler programMenus;
  // What paced commands (notifications, `open`) measure their pace on.
  shell::MonotonicClock clock = shell::systemMonotonicClock();
};

// Every module offered to the page, in registration order, which is also the order of their
// page scripts: the desktop services `shell` and `notification`, then `path`, `event`, `window`,
// `webview`, `app`, `resources`, `image`, `menu` and `tray`.
std::vector<bridge::Module> programModules(const ModuleFacilities& facilities);

}  // namespace selvaro::app

#pragma once

#include <vector>

#include "bridge/access.hpp"
#include "bridge/module.hpp"

namespace selvaro::app {

// The shell's own modules in their registration order: path, event, window, webview, app,
// resources, image, menu, tray. Those with a page script carry it.
std::vector<bridge::Module> builtinModules();

// Until the compiled-in allow-list is in place no module command is let through: refusing is
// the safe answer for a page the program cannot yet vouch for.
class RefuseModuleCommands final : public bridge::AccessCheck {
 public:
  bool allows(std::string_view, const shell::Label&, const shell::Label&,
              const bridge::CallOrigin&) override {
    return false;
  }
};

}  // namespace selvaro::app

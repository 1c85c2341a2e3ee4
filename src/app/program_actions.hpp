#pragma once

#include <memory>
#include <optional>

#include "shell/config.hpp"
#include "shell/desktop.hpp"
#include "shell/image.hpp"
#include "shell/label.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace selvaro::app {

// What the program's own parts (the setup step, the tray menu, the download notice) may ask of
// the running program. Thread contract: main thread only.
class ProgramActions {
 public:
  virtual ~ProgramActions() = default;

  virtual const shell::AppSettings& settings() const = 0;
  virtual const shell::PackageIdentity& package() const = 0;
  virtual std::optional<shell::ImageView> defaultWindowIcon() const = 0;

  // nullptr when no such window exists; callers drop the reference when done.
  virtual std::shared_ptr<shell::Window> window(const shell::Label& label) const = 0;

  // The icon's menu handler is registered for the whole application: every menu's choices
  // reach it, not only the tray's.
  virtual shell::Result<std::shared_ptr<shell::TrayIcon>> buildTray(shell::TrayIconSpec spec) = 0;

  virtual shell::Result<> requestExit(int status) = 0;
  // The exit's clean-up, once: stops taking page calls and tasks, releases what is held for the
  // pages, removes tray icons, hides and destroys the windows.
  virtual void exitCleanup() = 0;
  [[noreturn]] virtual void endProcess(int status) = 0;

  virtual shell::Desktop& desktop() = 0;
};

}  // namespace selvaro::app

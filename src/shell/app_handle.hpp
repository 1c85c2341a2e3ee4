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

namespace selvaro::shell {

// The running application as the setup step and the program's handlers see it. Thread
// contract: main thread only.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual const AppSettings& settings() const = 0;
  virtual const PackageIdentity& package() const = 0;
  virtual std::optional<ImageView> defaultWindowIcon() const = 0;

  // nullptr when no such window exists; callers drop the reference when done.
  virtual std::shared_ptr<Window> window(const Label& label) const = 0;

  // The icon's menu handler is registered for the whole application: every menu's choices
  // reach it, not only the tray's.
  virtual Result<std::shared_ptr<TrayIcon>> buildTray(TrayIconSpec spec) = 0;

  virtual Result<> requestExit(int status) = 0;
  // The exit's clean-up, once: stops taking page calls and tasks, releases what is held for the
  // pages, removes tray icons, hides and destroys the windows.
  virtual void exitCleanup() = 0;
  [[noreturn]] virtual void endProcess(int status) = 0;

  virtual Desktop& desktop() = 0;
};

}  // namespace selvaro::shell

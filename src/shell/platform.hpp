#pragma once

#include <string_view>

#include "shell/appearance.hpp"
#include "shell/desktop.hpp"
#include "shell/event_loop.hpp"
#include "shell/menus.hpp"
#include "shell/task_runner.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace selvaro::shell {

enum class OsFamily { Linux, Windows };

// What page scripts and the bridge must know about a platform, said by the platform itself.
struct PlatformTraits {
  OsFamily os = OsFamily::Linux;
  std::string_view osName;         // as page scripts report it
  std::string_view pathSeparator;  // between the parts of a path
  std::string_view pathDelimiter;  // between the paths of a list
  // The page object whose `postMessage` posts a text to the host; empty where the stamped
  // channel below is the only one.
  std::string_view hostChannel;
  // The global through which the web process hands each document a host channel that stamps
  // its texts with that document (taken and removed by the bridge scripts before any page
  // script runs); empty where the platform has none.
  std::string_view stampedHost;

  // The two desktops the program knows; the Windows one is kept for its tested core rules.
  static const PlatformTraits& linuxDesktop();
  static const PlatformTraits& windowsDesktop();
};

inline const PlatformTraits& PlatformTraits::linuxDesktop() {
  static constexpr PlatformTraits kTraits{OsFamily::Linux,   "linux", "/", ":", "",
                                          "__SELVARO_HOST__"};
  return kTraits;
}

inline const PlatformTraits& PlatformTraits::windowsDesktop() {
  static constexpr PlatformTraits kTraits{OsFamily::Windows,       "windows", "\\", ";",
                                          "window.chrome.webview", ""};
  return kTraits;
}

// One desktop platform: what main() picks, and what everything above the shell talks to.
// Thread contract: the accessors from any thread; each facility states its own contract. The
// platform outlives the application built on it.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual const PlatformTraits& traits() const = 0;
  virtual EventLoop& loop() = 0;
  virtual Windows& windows() = 0;
  virtual Tray& tray() = 0;
  virtual Desktop& desktop() = 0;
  virtual TaskRunner& tasks() = 0;
  virtual Appearance& appearance() = 0;
  virtual Menus& menus() = 0;
  // The permission to raise a window that this start's launcher gave, taken when the platform
  // was made (before its toolkit could use and clear it); empty when none came.
  virtual ActivationToken launchActivation() const { return {}; }
};

}  // namespace selvaro::shell

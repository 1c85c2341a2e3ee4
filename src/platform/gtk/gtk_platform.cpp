#include "platform/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/gtk/desktop/desktop_bus.hpp"
#include "platform/gtk/desktop/gtk_appearance.hpp"
#include "platform/gtk/desktop/gtk_desktop.hpp"
#include "platform/gtk/display_server.hpp"
#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/gtk/instance/single_instance.hpp"
#include "platform/gtk/tray/gtk_menus.hpp"
#include "platform/gtk/tray/sni_tray.hpp"
#include "platform/gtk/web_extension/page_link.hpp"
#include "platform/gtk/window/bridge_transport.hpp"
#include "platform/gtk/window/window_registry.hpp"
#include "shell/log.hpp"

namespace selvaro::platform::gtk {
namespace {

// Without its extension the web process cannot stamp host-channel texts: the program runs, and
// says once why such calls are refused.
std::optional<std::string> pageLinkFolder() {
  auto folder = findPageLinkFolder();
  if (!folder) {
    shell::log::line(std::string("the web-process extension ") + page_link::kExtensionFile +
                     " was not found; calls over the host channel will be refused");
  }
  return folder;
}

}  // namespace

shell::Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(const std::string& desktopEntry) {
  // Before GTK, which takes the startup id for itself.
  auto activation = takeLaunchActivation();
  // GTK names the Wayland application id and the X11 window class after the program: the
  // desktop entry's name, so docks group the window with its launcher and show its icon.
  g_set_prgname(desktopEntry.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return shell::fail("cannot open the display");
  // Set after GTK has initialised, which names the class after the program itself: docks and
  // task switchers find the desktop entry (and its icon) by this class.
  gdk_set_program_class(desktopEntry.c_str());
  return std::unique_ptr<GtkPlatform>(new GtkPlatform(std::move(activation)));
}

shell::ClaimInstance GtkPlatform::instanceClaim() {
  return [](const shell::InstanceKey& key, const shell::ActivationToken& activation) {
    return claimInstance(key, activation, kInstanceAnswerWait, kInstanceEndWait);
  };
}

GtkPlatform::GtkPlatform(shell::ActivationToken launchActivation)
    : launchActivation_(std::move(launchActivation)),
      loop_(std::make_unique<GtkEventLoop>()),
      desktop_(std::make_unique<GtkDesktop>(*loop_)),
      tray_(std::make_unique<SniTray>(*loop_)),
      tasks_(
          std::make_unique<shell::ThreadPool>(std::max(2u, std::thread::hardware_concurrency()))),
      appearance_(std::make_unique<GtkAppearance>(*loop_)),
      windows_(std::make_unique<GtkWindows>(
          *loop_, [desktop = desktop_.get()] { return desktop->downloadFolder(); },
          pageLinkFolder())),
      menus_(std::make_unique<GtkMenus>(*loop_, *windows_)),
      busWatch_(std::make_unique<DesktopBusWatch>([this] { desktopBusGone(); })) {}

GtkPlatform::~GtkPlatform() {
  busWatch_.reset();
  // Tasks first: a task may still use the windows or the tray it was handed.
  tasks_.reset();
  menus_.reset();
  windows_.reset();
  tray_.reset();
}

void GtkPlatform::desktopBusGone() {
  shell::log::line(
      "the session bus went away; the tray icon and desktop notifications are gone until the "
      "program starts again");
  tray_->desktopBusGone();
  desktop_->desktopBusGone();
}

const shell::PlatformTraits& GtkPlatform::traits() const {
  return shell::PlatformTraits::linuxDesktop();
}
shell::EventLoop& GtkPlatform::loop() {
  return *loop_;
}
shell::Windows& GtkPlatform::windows() {
  return *windows_;
}
shell::Tray& GtkPlatform::tray() {
  return *tray_;
}
shell::Desktop& GtkPlatform::desktop() {
  return *desktop_;
}
shell::TaskRunner& GtkPlatform::tasks() {
  return *tasks_;
}
shell::Appearance& GtkPlatform::appearance() {
  return *appearance_;
}
shell::Menus& GtkPlatform::menus() {
  return *menus_;
}
shell::ActivationToken GtkPlatform::launchActivation() const {
  return launchActivation_;
}

}  // namespace selvaro::platform::gtk

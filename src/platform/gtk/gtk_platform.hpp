#pragma once

#include <memory>
#include <string>

#include "shell/instance.hpp"
#include "shell/platform.hpp"

namespace selvaro::platform::gtk {

class GtkEventLoop;
class GtkWindows;
class GtkDesktop;
class GtkAppearance;
class GtkMenus;
class SniTray;
class DesktopBusWatch;

// The Linux desktop: GTK 3, WebKitGTK 4.1, a StatusNotifierItem tray, GIO services.
class GtkPlatform final : public shell::Platform {
 public:
  // `desktopEntry` names the program to the desktop: the desktop entry's name, also the window
  // class its StartupWMClass names and the Wayland application id. Takes the launcher's
  // activation token before GTK starts. Fails when no display can be opened.
  static shell::Result<std::unique_ptr<GtkPlatform>> create(const std::string& desktopEntry);
  // One instance per profile, met on the session bus.
  static shell::ClaimInstance instanceClaim();
  ~GtkPlatform() override;

  const shell::PlatformTraits& traits() const override;
  shell::EventLoop& loop() override;
  shell::Windows& windows() override;
  shell::Tray& tray() override;
  shell::Desktop& desktop() override;
  shell::TaskRunner& tasks() override;
  shell::Appearance& appearance() override;
  shell::Menus& menus() override;
  shell::ActivationToken launchActivation() const override;

 private:
  explicit GtkPlatform(shell::ActivationToken launchActivation);
  // Once, on the main loop: the tray and notifications went with the session bus.
  void desktopBusGone();

  const shell::ActivationToken launchActivation_;
  std::unique_ptr<GtkEventLoop> loop_;
  std::unique_ptr<GtkDesktop> desktop_;
  std::unique_ptr<SniTray> tray_;
  std::unique_ptr<shell::ThreadPool> tasks_;
  std::unique_ptr<GtkAppearance> appearance_;
  std::unique_ptr<GtkWindows> windows_;
  std::unique_ptr<GtkMenus> menus_;
  std::unique_ptr<DesktopBusWatch> busWatch_;
};

}  // namespace selvaro::platform::gtk

/*
 * Keeps the icons it builds in build order, with no check for a repeated id, and refers to a main
 * thread object that it does not own.
 */
#pragma once

#include <memory>
#include <vector>

#include "shell/main_thread.hpp"
#include "shell/tray.hpp"

namespace selvaro::platform::gtk {

class SniTray final : public shell::Tray {
 public:
  explicit SniTray(shell::MainThread& main);
  ~SniTray() override;
  shell::Result<std::shared_ptr<shell::TrayIcon>> build(shell::TrayIconSpec spec) override;
  void removeAll() override;

 private:
  shell::MainThread& main_;
  std::vector<std::shared_ptr<shell::TrayIcon>> icons_;
};

}  // namespace selvaro::platform::gtk

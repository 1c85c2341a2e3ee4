/*
 * Stands in for the application so tray code can run in a test without a real event loop, tray or
 * process exit. A test picks the starting conditions through the public fields and `addMain`, runs
 * the code, then checks `log` for the order of calls and `builtTrays` for what was requested.
 * Plain lookups such as `settings` and `window` leave no log entry.
 */
#pragma once

// An application that records what the tray code asks of it, with the shared fake window whose
// operations and page scripts go to the same log.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program_actions.hpp"
#include "fakes/fake_window.hpp"
#include "fakes/inline_main_thread.hpp"

namespace selvaro::program::testing {

// Everything the fakes are asked to do, in order, so tests can check sequences across objects.
using CallLog = std::vector<std::string>;

using selvaro::testing::FakeWindow;

// Where a window stands, as a user would see it.
inline constexpr shell::WindowState kInFront{.visible = true, .minimized = false, .focused = true};
inline constexpr shell::WindowState kBehind{.visible = true, .minimized = false, .focused = false};
// Still counts as visible: a minimized window differs from a hidden one only in the `minimized`
// flag.
inline constexpr shell::WindowState kMinimized{
    .visible = true, .minimized = true, .focused = false};
inline constexpr shell::WindowState kHidden{.visible = false, .minimized = false, .focused = false};

// Thrown by FakeApp::endProcess, which must not return.
struct ProcessEnded {
  int status;
};

class FakeApp final : public app::ProgramActions {
 public:
  CallLog log;
  // Two by one pixels at four bytes each, hence eight bytes. Reset it to test an application with
  // no default icon.
  std::optional<shell::Image> icon = shell::Image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::optional<std::string> buildTrayFails;
  bool loopGone = false;
  std::vector<shell::TrayIconSpec> builtTrays;

  // The map shares ownership of the window, so the returned reference outlives this call. A second
  // call replaces the "main" entry, and the earlier reference dangles unless something else still
  // holds that window.
  FakeWindow& addMain(shell::WindowState state) {
    auto window =
        std::make_shared<FakeWindow>(shell::Label{"main"}, selvaro::testing::inlineMainThread());
    window->current = state;
    window->logCallsTo(log);
    windows["main"] = window;
    return *window;
  }

  const shell::AppSettings& settings() const override { return settings_; }
  const shell::PackageIdentity& package() const override { return package_; }
  std::optional<shell::ImageView> defaultWindowIcon() const override {
    if (!icon) return std::nullopt;
    return icon->view();
  }
  std::shared_ptr<shell::Window> window(const shell::Label& label) const override {
    const auto found = windows.find(label.value);
    if (found == windows.end()) return nullptr;
    return found->second;
  }
  // Logs before checking for failure, so a refused attempt still shows in `log` but adds nothing
  // to `builtTrays`.
  shell::Result<std::shared_ptr<shell::TrayIcon>> buildTray(shell::TrayIconSpec spec) override {
    log.push_back("buildTray");
    if (buildTrayFails) return shell::fail(*buildTrayFails);
    builtTrays.push_back(std::move(spec));
    return std::make_shared<Icon>();
  }
  // The request is logged even when `loopGone` makes it fail; status 3 gives "requestExit(3)".
  shell::Result<> requestExit(int status) override {
    log.push_back("requestExit(" + std::to_string(status) + ")");
    if (loopGone) return shell::fail("the event loop is not running");
    return {};
  }
  void exitCleanup() override { log.push_back("exitCleanup"); }
  // Throwing leaves the function without returning, so the test survives and can catch the status.
  // It must not pass through a noexcept function, which would terminate the test program.
  [[noreturn]] void endProcess(int status) override {
    log.push_back("endProcess(" + std::to_string(status) + ")");
    throw ProcessEnded{status};
  }
  shell::Desktop& desktop() override {
    throw std::logic_error("the tray never uses the desktop services");
  }

 private:
  // Setters succeed without recording anything, so later changes to a tray icon can't be checked
  // through `log`.
  struct Icon final : shell::TrayIcon {
    Icon() : shell::TrayIcon(selvaro::testing::inlineMainThread()) {}
    const std::string& id() const override { return id_; }
    shell::Result<> setImageImpl(std::optional<shell::Image>) override { return {}; }
    shell::Result<> setMenuImpl(std::optional<shell::Menu>) override { return {}; }
    shell::Result<> setTooltipImpl(std::optional<std::string>) override { return {}; }
    shell::Result<> setTitleImpl(std::optional<std::string>) override { return {}; }
    shell::Result<> setVisibleImpl(bool) override { return {}; }
    shell::Result<> setMenuOnLeftClickImpl(bool) override { return {}; }
    void removeImpl() override {}
    std::string id_ = "tray-1";
  };

  shell::AppSettings settings_;
  shell::PackageIdentity package_;
};

}  // namespace selvaro::program::testing

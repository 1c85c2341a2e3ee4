#pragma once

// Small stand-ins for the shell: a window with a visibility/minimize/focus model, a web view
// that records scripts, and an application that records what the tray code asks of it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program_actions.hpp"
#include "fakes/inline_main_thread.hpp"

namespace selvaro::program::testing {

// Everything the fakes are asked to do, in order, so tests can check sequences across objects.
using CallLog = std::vector<std::string>;

using selvaro::testing::InlineMainThread;

class FakeWebView final : public shell::WebView {
 public:
  FakeWebView(InlineMainThread& thread, CallLog& log)
      : shell::WebView(shell::Label{"main"}, thread), log_(log) {}

 protected:
  void evalImpl(std::string script) override { log_.push_back("eval:" + script.substr(0, 16)); }
  void evalInImpl(const shell::DocumentId&, std::string script) override { evalImpl(script); }

 private:
  CallLog& log_;
};

// Where a window stands, as a user would see it.
struct WindowState {
  bool visible = true;
  bool minimized = false;
  bool focused = true;  // in front with the keyboard focus

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

inline constexpr WindowState kInFront{.visible = true, .minimized = false, .focused = true};
inline constexpr WindowState kBehind{.visible = true, .minimized = false, .focused = false};
inline constexpr WindowState kMinimized{.visible = true, .minimized = true, .focused = false};
inline constexpr WindowState kHidden{.visible = false, .minimized = false, .focused = false};

// A strict window: show only shows, unminimize only restores, and a hidden or minimized window
// cannot take the focus. Any operation can be told to fail without changing anything.
class FakeWindow final : public shell::Window {
 public:
  FakeWindow(std::string label, WindowState state, CallLog& log)
      : shell::Window(shell::Label{std::move(label)}, thread_),
        state(state),
        log_(log),
        view_(thread_, log) {}

  WindowState state;
  std::map<std::string, bool> failing;  // operation name -> fails

  shell::WebView& webview() override { return view_; }

 protected:
  shell::Result<> showImpl() override {
    return step("show", [this] { state.visible = true; });
  }
  shell::Result<> hideImpl() override {
    return step("hide", [this] {
      state.visible = false;
      state.focused = false;
    });
  }
  shell::Result<> unminimizeImpl() override {
    return step("unminimize", [this] { state.minimized = false; });
  }
  shell::Result<> setFocusImpl(shell::ActivationToken) override {
    if (!state.visible || state.minimized) {
      log_.push_back("setFocus");
      return shell::fail("a hidden or minimized window cannot take the focus");
    }
    return step("setFocus", [this] { state.focused = true; });
  }
  shell::Result<> minimizeImpl() override {
    return step("minimize", [this] {
      state.minimized = true;
      state.focused = false;
    });
  }
  shell::Result<> maximizeImpl() override {
    return step("maximize", [] {});
  }
  shell::Result<> unmaximizeImpl() override {
    return step("unmaximize", [] {});
  }
  shell::Result<> closeImpl() override {
    return step("close", [] {});
  }
  shell::Result<> destroyImpl() override {
    return step("destroy", [] {});
  }
  shell::Result<> setTitleImpl(std::string) override {
    return step("setTitle", [] {});
  }
  shell::Result<std::string> titleImpl() const override { return std::string("main"); }
  shell::Result<shell::WindowState> stateImpl() const override {
    return shell::WindowState{
        .visible = state.visible, .minimized = state.minimized, .focused = state.focused};
  }
  shell::Result<shell::WindowFlags> flagsImpl() const override { return shell::WindowFlags{}; }
  shell::Result<shell::WindowGeometry> geometryImpl() const override {
    return shell::WindowGeometry{};
  }
  shell::Result<shell::MonitorLayout> monitorsImpl() const override {
    return shell::MonitorLayout{};
  }
  shell::Result<shell::LogicalPoint> cursorPositionImpl() const override {
    return shell::LogicalPoint{};
  }

 private:
  shell::Result<> step(const std::string& name, const std::function<void()>& change) {
    log_.push_back(name);
    if (failing[name]) return shell::fail(name + " failed");
    change();
    return {};
  }

  CallLog& log_;
  InlineMainThread thread_;
  FakeWebView view_;
};

// Thrown by FakeApp::endProcess, which must not return.
struct ProcessEnded {
  int status;
};

class FakeApp final : public app::ProgramActions {
 public:
  CallLog log;
  std::optional<shell::Image> icon = shell::Image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::optional<std::string> buildTrayFails;
  bool loopGone = false;
  std::vector<shell::TrayIconSpec> builtTrays;

  FakeWindow& addMain(WindowState state) {
    auto window = std::make_shared<FakeWindow>("main", state, log);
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
  shell::Result<std::shared_ptr<shell::TrayIcon>> buildTray(shell::TrayIconSpec spec) override {
    log.push_back("buildTray");
    if (buildTrayFails) return shell::fail(*buildTrayFails);
    builtTrays.push_back(std::move(spec));
    return std::make_shared<Icon>();
  }
  shell::Result<> requestExit(int status) override {
    log.push_back("requestExit(" + std::to_string(status) + ")");
    if (loopGone) return shell::fail("the event loop is not running");
    return {};
  }
  void exitCleanup() override { log.push_back("exitCleanup"); }
  [[noreturn]] void endProcess(int status) override {
    log.push_back("endProcess(" + std::to_string(status) + ")");
    throw ProcessEnded{status};
  }
  shell::Desktop& desktop() override {
    throw std::logic_error("the tray never uses the desktop services");
  }

 private:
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

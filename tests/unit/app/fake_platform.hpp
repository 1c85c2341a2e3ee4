#pragma once

// In-memory platform for start-up logic tests: a loop that runs posted work until an exit is
// requested, windows that record what was done to them, a tray that records icons.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/recording_webview.hpp"
#include "shell/platform.hpp"

namespace selvaro::testing {

class FakeLoop final : public shell::EventLoop {
 public:
  void post(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  bool isCurrent() const override { return true; }
  int run(shell::LoopHandlers handlers) override {
    handlers_ = std::move(handlers);
    running_ = true;
    if (handlers_.onReady) handlers_.onReady();
    while (running_ && !queue_.empty()) {
      auto work = std::move(queue_.front());
      queue_.pop_front();
      work();
    }
    running_ = false;
    if (handlers_.onExit) handlers_.onExit();
    return status_;
  }
  shell::Result<> requestExit(std::optional<int> status) override {
    if (!running_) return shell::fail("the event loop is not running");
    if (handlers_.onExitRequested && handlers_.onExitRequested(status)) return {};
    status_ = status.value_or(0);
    running_ = false;
    return {};
  }

 private:
  shell::LoopHandlers handlers_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  int status_ = 0;
};

class FakeWindow final : public shell::Window {
 public:
  FakeWindow(shell::Label label, shell::MainThread& main)
      : shell::Window(label), view(label.value, main, "https://app.selvaro.be/login?desktop=1") {}
  shell::WebView& webview() override { return view; }
  RecordingWebView view;
  bool visible = true;
  bool hiddenAtExit = false;

 protected:
  shell::Result<> showImpl() override {
    visible = true;
    return {};
  }
  shell::Result<> hideImpl() override {
    visible = false;
    hiddenAtExit = true;
    return {};
  }
  shell::Result<> unminimizeImpl() override { return {}; }
  shell::Result<> setFocusImpl() override { return {}; }
  shell::Result<> closeImpl() override { return {}; }
  bool isVisibleImpl() const override { return visible; }
  bool isMinimizedImpl() const override { return false; }
};

class FakeWindows final : public shell::Windows {
 public:
  explicit FakeWindows(shell::MainThread& main) : main_(main) {}
  shell::Result<std::shared_ptr<shell::Window>> create(
      shell::WindowCreateOptions options) override {
    created.push_back(options.settings);
    profiles.push_back(options.profile);
    if (failWith) return shell::fail(*failWith);
    auto window = std::make_shared<FakeWindow>(shell::Label{options.settings.label}, main_);
    windows[window->label()] = window;
    return std::shared_ptr<shell::Window>(window);
  }
  std::shared_ptr<shell::Window> find(const shell::Label& label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }
  std::vector<std::shared_ptr<shell::Window>> all() const override {
    std::vector<std::shared_ptr<shell::Window>> out;
    for (auto& [label, window] : windows) out.push_back(window);
    return out;
  }
  std::optional<std::string> failWith;
  std::vector<shell::MainWindowSettings> created;
  std::vector<shell::WebViewProfile> profiles;
  std::map<shell::Label, std::shared_ptr<FakeWindow>> windows;

 private:
  shell::MainThread& main_;
};

class FakeTray final : public shell::Tray {
 public:
  shell::Result<std::shared_ptr<shell::TrayIcon>> build(shell::TrayIconSpec spec) override {
    if (failWith) return shell::fail(*failWith);
    specs.push_back(std::move(spec));
    return std::shared_ptr<shell::TrayIcon>(std::make_shared<Icon>());
  }
  void removeAll() override { ++removeAllCalls; }
  std::optional<std::string> failWith;
  std::vector<shell::TrayIconSpec> specs;
  int removeAllCalls = 0;

 private:
  struct Icon final : shell::TrayIcon {
    const std::string& id() const override { return id_; }
    std::string id_ = "tray-1";
  };
};

class FakeDesktop final : public shell::Desktop {
 public:
  std::optional<std::string> environment(std::string_view name) const override {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  }
  shell::Result<> spawnDetached(const std::vector<std::string>& argv) override {
    spawned.push_back(argv);
    return {};
  }
  shell::Result<> openUri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  shell::Result<> showFolder(const std::string& path) override {
    shownFolders.push_back(path);
    if (showFolderFails) return shell::fail("no file manager");
    return {};
  }
  shell::Result<> notify(const shell::DesktopNotification&) override { return {}; }
  std::string homeFolder() const override { return "/home/test"; }
  std::string downloadFolder() const override { return download; }
  std::string dataHome() const override { return "/home/test/.local/share"; }
  std::string cacheHome() const override { return "/home/test/.cache"; }
  shell::Result<> randomBytes(std::span<std::byte> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::byte(i);
    return {};
  }
  std::map<std::string, std::string> env;
  std::string download = "/home/test/Downloads";
  bool showFolderFails = false;
  std::vector<std::vector<std::string>> spawned;
  std::vector<std::string> opened;
  std::vector<std::string> shownFolders;
};

class FakePlatform final : public shell::Platform {
 public:
  shell::EventLoop& loop() override { return loop_; }
  shell::Windows& windows() override { return windows_; }
  shell::Tray& tray() override { return tray_; }
  shell::Desktop& desktop() override { return desktop_; }
  shell::TaskRunner& tasks() override { return tasks_; }

  FakeLoop loop_;
  FakeWindows windows_{loop_};
  FakeTray tray_;
  FakeDesktop desktop_;

 private:
  struct InlineTasks final : shell::TaskRunner {
    void spawn(std::function<void()> work) override { work(); }
  } tasks_;
};

}  // namespace selvaro::testing

#pragma once

// In-memory platform for start-up logic tests: a loop that runs posted work until an exit is
// requested, windows that record what was done to them, a tray that records icons.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_desktop.hpp"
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
      : shell::Window(label, main),
        view(label.value, main, "https://app.selvaro.be/login?desktop=1") {}
  shell::WebView& webview() override { return view; }
  RecordingWebView view;
  bool visible = true;
  bool hiddenAtExit = false;
  bool destroyed = false;
  std::vector<std::string>* journal = nullptr;

 protected:
  shell::Result<> showImpl() override {
    visible = true;
    return {};
  }
  shell::Result<> hideImpl() override {
    visible = false;
    hiddenAtExit = true;
    if (journal) journal->push_back("hide " + label().value);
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
  explicit FakeWindows(shell::MainThread& main) : shell::Windows(main), main_(main) {}
  shell::Result<std::shared_ptr<shell::Window>> create(
      shell::WindowCreateOptions options) override {
    created.push_back(options.settings);
    profiles.push_back(options.profile);
    if (failWith) return shell::fail(*failWith);
    auto window = std::make_shared<FakeWindow>(shell::Label{options.settings.label}, main_);
    window->journal = journal;
    windows[window->label()] = window;
    made[window->label()] = window;
    onDestroyed[window->label()] = std::move(options.hooks.onDestroyed);
    hooks.push_back(std::move(options.hooks));
    return std::shared_ptr<shell::Window>(window);
  }
  void destroyAll() override {
    if (journal) journal->push_back("destroy windows");
    for (auto& [label, window] : windows) {
      window->destroyed = true;
      if (auto gone = std::move(onDestroyed[label])) gone();
    }
    destroyedAll = windows.size();
    windows.clear();
  }
  std::optional<std::string> failWith;
  std::vector<shell::MainWindowSettings> created;
  std::vector<shell::WebViewProfile> profiles;
  std::map<shell::Label, std::shared_ptr<FakeWindow>> windows;  // the live ones
  std::map<shell::Label, std::shared_ptr<FakeWindow>> made;     // every one ever created
  std::vector<shell::WebViewHooks> hooks;                       // of every web view, as created
  std::vector<std::string>* journal = nullptr;
  std::map<shell::Label, std::function<void()>> onDestroyed;
  std::size_t destroyedAll = 0;

 protected:
  std::shared_ptr<shell::Window> findImpl(const shell::Label& label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }
  std::vector<std::shared_ptr<shell::Window>> allImpl() const override {
    std::vector<std::shared_ptr<shell::Window>> out;
    for (auto& [label, window] : windows) out.push_back(window);
    return out;
  }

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
  void removeAll() override {
    ++removeAllCalls;
    if (journal) journal->push_back("remove tray icons");
  }
  std::optional<std::string> failWith;
  std::vector<shell::TrayIconSpec> specs;
  int removeAllCalls = 0;
  std::vector<std::string>* journal = nullptr;

 private:
  struct Icon final : shell::TrayIcon {
    const std::string& id() const override { return id_; }
    std::string id_ = "tray-1";
  };
};

// Runs spawned work at once, on the calling thread; stop() records that it was asked.
class InlineTasks final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()> work) override {
    if (!stopped) work();
  }
  bool stop(std::chrono::milliseconds) override {
    stopped = true;
    ++stops;
    if (journal)
      journal->push_back(ending && !ending() ? "stop tasks while running" : "stop tasks");
    return !stuck;
  }
  bool stopped = false;
  bool stuck = false;  // a task does not finish in time
  int stops = 0;
  std::vector<std::string>* journal = nullptr;
  std::function<bool()> ending;
};

// A desktop whose colour scheme the test sets.
class FakeAppearance final : public shell::Appearance {
 public:
  shell::ColorScheme colorScheme() const override { return scheme; }
  shell::ColorScheme scheme = shell::ColorScheme::Light;
};

class FakeMenus final : public shell::Menus {};

class FakePlatform final : public shell::Platform {
 public:
  FakePlatform() {
    windows_.journal = &journal;
    tray_.journal = &journal;
    tasks_.journal = &journal;
    tasks_.ending = [this] { return loop_.isEnding(); };
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  const shell::PlatformTraits& traits() const override {
    return shell::PlatformTraits::linuxDesktop();
  }
  shell::EventLoop& loop() override { return loop_; }
  shell::Windows& windows() override { return windows_; }
  shell::Tray& tray() override { return tray_; }
  shell::Desktop& desktop() override { return desktop_; }
  shell::TaskRunner& tasks() override { return tasks_; }
  shell::Appearance& appearance() override { return appearance_; }
  shell::Menus& menus() override { return menus_; }

  FakeLoop loop_;
  FakeWindows windows_{loop_};
  FakeTray tray_;
  FakeDesktop desktop_;
  InlineTasks tasks_;
  FakeAppearance appearance_;
  FakeMenus menus_;
  // What the exit did to the platform, in order.
  std::vector<std::string> journal;
};

}  // namespace selvaro::testing

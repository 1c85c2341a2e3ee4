/*
 * Implements the shell's platform interfaces so that application code runs on the calling thread
 * and leaves its effects in plain public members. A test fills in the failure switches, lets the
 * application call FakeLoop::run(), and then reads the recorded windows, icons, menus and tasks.
 * FakePlatform owns one of each fake and points the windows, the tray and the tasks at a single
 * journal, which makes the order of their shutdown steps comparable. Recorded objects stay in
 * their lists after removal, so tests can still inspect them once the loop has returned.
 */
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
#include "fakes/fake_window.hpp"
#include "fakes/inline_main_thread.hpp"
#include "fakes/recording_webview.hpp"
#include "shell/platform.hpp"

namespace selvaro::testing {

// Single-threaded queue of work, run in the order posted. Work posted before run() waits for it,
// and work may post more work while running.
class FakeLoop final : public shell::EventLoop {
 public:
  void post(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  // Every thread counts as the loop's own, so a check for the main thread passes wherever the test
  // calls from.
  bool isCurrent() const override { return true; }
  int run(shell::LoopHandlers handlers) override {
    handlers_ = std::move(handlers);
    running_ = true;
    // Runs before any queued work, with running_ already true, so the ready handler may itself
    // request an exit; the loop below then runs nothing.
    if (handlers_.onReady) handlers_.onReady();
    // An empty queue ends the loop too, so a test that forgets to request an exit returns with
    // status 0 instead of hanging. After an exit request, work still queued is left unrun.
    while (running_ && !queue_.empty()) {
      auto work = std::move(queue_.front());
      // The entry leaves the queue before it is called, so the queue holds only waiting work
      // whatever the call posts.
      queue_.pop_front();
      work();
    }
    // Cleared before onExit, so an exit requested from inside that handler is refused as not
    // running.
    running_ = false;
    if (handlers_.onExit) handlers_.onExit();
    return status_;
  }
  shell::Result<> requestExit(std::optional<int> status) override {
    if (!running_) return shell::fail("the event loop is not running");
    // A handler returning true keeps the loop alive. The request still counts as successful, and
    // the status is not stored, so the caller can't tell from the result that the exit was held
    // back.
    if (handlers_.onExitRequested && handlers_.onExitRequested(status)) return {};
    // A request without a status exits with 0.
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

// Creates FakeWindow objects and keeps the settings, profile and hooks each was asked for, so a
// test can play the web view by calling the hooks itself.
class FakeWindows final : public shell::Windows {
 public:
  explicit FakeWindows(shell::MainThread& main) : shell::Windows(main), main_(main) {}
  std::optional<std::string> failWith;
  std::vector<shell::MainWindowSettings> created;
  std::vector<shell::WebViewProfile> profiles;
  std::map<shell::Label, std::shared_ptr<FakeWindow>> windows;  // the live ones
  std::map<shell::Label, std::shared_ptr<FakeWindow>> made;     // every one ever created
  std::vector<shell::WebViewHooks> hooks;                       // of every web view, as created
  // Not owned; null means that nothing is journaled. Windows receive the pointer at creation, so
  // it has to be set before then.
  std::vector<std::string>* journal = nullptr;
  std::map<shell::Label, std::function<void()>> onDestroyed;
  std::size_t destroyedAll = 0;

 protected:
  shell::Result<std::shared_ptr<shell::Window>> createImpl(
      shell::WindowCreateOptions options) override {
    // Recorded before the failure check, so a refused creation still appears in created and
    // profiles but adds nothing to windows, made or hooks. The indexes of hooks and created
    // therefore drift apart after a failure.
    created.push_back(options.settings);
    profiles.push_back(options.profile);
    if (failWith) return shell::fail(*failWith);
    auto window = std::make_shared<FakeWindow>(shell::Label{options.settings.label}, main_);
    window->journal = journal;
    // A second window with the same label takes the first one's place in both maps, while hooks
    // keeps an entry for each.
    windows[window->label()] = window;
    made[window->label()] = window;
    // Taken out before the rest of the hooks is stored, so the destroy handler has to be reached
    // through this map and not through the hooks list.
    onDestroyed[window->label()] = std::move(options.hooks.onDestroyed);
    hooks.push_back(std::move(options.hooks));
    return std::shared_ptr<shell::Window>(window);
  }
  void destroyAllImpl() override {
    if (journal) journal->push_back("destroy windows");
    // Windows stay in the map while their handlers run, so a handler can still find its own
    // window, already marked destroyed. Each handler is moved out before the call because it is
    // meant to run once.
    for (auto& [label, window] : windows) {
      window->destroyed = true;
      if (auto gone = std::move(onDestroyed[label])) gone();
    }
    // Counted before clearing; made still holds the windows afterwards.
    destroyedAll = windows.size();
    windows.clear();
  }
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

// A tray that keeps every icon it built, as the spec it was built from, changed by the setters.
class FakeTray final : public shell::Tray {
 public:
  explicit FakeTray(shell::MainThread& main = inlineMainThread()) : shell::Tray(main) {}

  // Setters change shown in place, while the spec in FakeTray::specs stays as it was first given.
  struct Icon final : shell::TrayIcon {
    Icon(shell::MainThread& main, shell::TrayIconSpec spec, std::string id)
        : shell::TrayIcon(main), shown(std::move(spec)), id_(std::move(id)) {}
    const std::string& id() const override { return id_; }

    shell::TrayIconSpec shown;  // what the tray shows now, with the handlers it was given
    bool removed = false;

   protected:
    shell::Result<> setImageImpl(std::optional<shell::Image> image) override {
      return change([&] { shown.image = std::move(image); });
    }
    shell::Result<> setMenuImpl(std::optional<shell::Menu> menu) override {
      return change([&] { shown.menu = std::move(menu); });
    }
    shell::Result<> setTooltipImpl(std::optional<std::string> tooltip) override {
      return change([&] { shown.tooltip = std::move(tooltip); });
    }
    shell::Result<> setTitleImpl(std::optional<std::string> title) override {
      return change([&] { shown.title = std::move(title); });
    }
    shell::Result<> setVisibleImpl(bool visible) override {
      return change([&] { shown.visible = visible; });
    }
    shell::Result<> setMenuOnLeftClickImpl(bool menuOnLeftClick) override {
      return change([&] { shown.menuOnLeftClick = menuOnLeftClick; });
    }
    void removeImpl() override { removed = true; }

   private:
    // Shared guard for the setters: once the icon is removed they return an error and leave shown
    // untouched.
    template <class F>
    shell::Result<> change(F apply) {
      if (removed) return shell::fail("the tray icon " + id_ + " has been removed");
      apply();
      return {};
    }
    std::string id_;
  };

  std::optional<std::string> failWith;
  std::vector<shell::TrayIconSpec> specs;  // as built
  std::vector<std::shared_ptr<Icon>> icons;
  int removeAllCalls = 0;
  std::vector<std::string>* journal = nullptr;

 protected:
  shell::Result<std::shared_ptr<shell::TrayIcon>> buildImpl(shell::TrayIconSpec spec) override {
    // Checked first, so a refused build leaves no trace in specs, unlike a refused window.
    if (failWith) return shell::fail(*failWith);
    specs.push_back(spec);
    // Numbered by position among all icons, named ones included: an unnamed icon built after one
    // named icon becomes "tray-2". The id is worked out before the spec is moved from.
    auto id = spec.id.empty() ? "tray-" + std::to_string(icons.size() + 1) : spec.id;
    auto icon = std::make_shared<Icon>(mainThread(), std::move(spec), std::move(id));
    icons.push_back(icon);
    return std::shared_ptr<shell::TrayIcon>(std::move(icon));
  }
  void removeAllImpl() override {
    ++removeAllCalls;
    // Sets the flags directly and keeps the icons listed, so handles held elsewhere fail in their
    // setters from now on.
    for (const auto& icon : icons) icon->removed = true;
    if (journal) journal->push_back("remove tray icons");
  }
};

// Runs spawned work at once, on the calling thread; stop() records that it was asked.
class InlineTasks final : public shell::TaskRunner {
 public:
  bool spawn(std::function<void()> work) override {
    // After stop() the work is dropped without being run, and the false result is the only sign of
    // it.
    if (stopped) return false;
    work();
    return true;
  }
  bool stop(std::chrono::milliseconds) override {
    stopped = true;
    ++stops;
    // The journal entry tells whether the stop came before the loop began to end. Without an
    // ending callback it is the plain "stop tasks".
    if (journal)
      journal->push_back(ending && !ending() ? "stop tasks while running" : "stop tasks");
    // With stuck set, this reports a timeout without waiting, yet new work is refused all the
    // same.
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
  explicit FakeAppearance(shell::MainThread& main = inlineMainThread()) : shell::Appearance(main) {}
  shell::ColorScheme colorScheme() const override { return scheme; }
  shell::ColorScheme scheme = shell::ColorScheme::Light;
};

// Menus that record what was shown where; tests choose entries through the recorded handlers.
class FakeMenus final : public shell::Menus {
 public:
  explicit FakeMenus(shell::MainThread& main = inlineMainThread()) : shell::Menus(main) {}
  struct Popup {
    shell::Label window;
    shell::Menu menu;
    std::optional<shell::MenuPosition> at;
    shell::MenuChoiceHandler onChosen;
  };
  struct Bar final : shell::MenuBar {
    Bar(shell::MainThread& main, shell::Label shownIn, shell::Menu shown,
        shell::MenuChoiceHandler handler)
        : shell::MenuBar(main),
          window(std::move(shownIn)),
          menu(std::move(shown)),
          onChosen(std::move(handler)) {}
    shell::Label window;
    shell::Menu menu;
    shell::MenuChoiceHandler onChosen;
    bool removed = false;
    // Counts successful updates only; one tried after removal returns an error and leaves menu as
    // it was.
    int updates = 0;

   protected:
    shell::Result<> updateImpl(shell::Menu shown) override {
      if (removed) return shell::fail("the menu bar has been removed");
      menu = std::move(shown);
      ++updates;
      return {};
    }
    void removeImpl() override { removed = true; }
  };
  struct Performed {
    shell::Label window;
    shell::WindowAction action;
    // Lets tests compare the whole performed list with an expected one.
    friend bool operator==(const Performed&, const Performed&) = default;
  };

  // The bar a window shows now, or nullptr.
  std::shared_ptr<Bar> barOf(const shell::Label& window) const {
    // Removed bars stay in the list, so they have to be skipped. At most one bar per window is
    // live, because setting a new one removes the old.
    for (const auto& bar : bars) {
      if (bar->window == window && !bar->removed) return bar;
    }
    return nullptr;
  }

  std::optional<std::string> failWith;
  std::vector<Popup> popups;
  std::vector<std::shared_ptr<Bar>> bars;  // every bar ever set, removed ones too
  std::vector<Performed> performed;
  std::vector<std::pair<shell::Label, shell::AboutInfo>> abouts;

 protected:
  shell::Result<> popupImpl(const shell::Label& window, shell::Menu menu,
                            std::optional<shell::MenuPosition> at,
                            shell::MenuChoiceHandler onChosen) override {
    if (failWith) return shell::fail(*failWith);
    popups.push_back({window, std::move(menu), at, std::move(onChosen)});
    return {};
  }
  shell::Result<std::shared_ptr<shell::MenuBar>> setWindowMenuImpl(
      const shell::Label& window, shell::Menu menu, shell::MenuChoiceHandler onChosen) override {
    // Checked before the old bar is removed, so a failed change leaves the window with the bar it
    // had.
    if (failWith) return shell::fail(*failWith);
    if (auto shown = barOf(window)) shown->remove();
    auto bar = std::make_shared<Bar>(mainThread(), window, std::move(menu), std::move(onChosen));
    bars.push_back(bar);
    return std::shared_ptr<shell::MenuBar>(std::move(bar));
  }
  // Ignores failWith, as showAboutImpl does: both record the call and succeed.
  shell::Result<> performImpl(const shell::Label& window, shell::WindowAction action) override {
    performed.push_back({window, action});
    return {};
  }
  shell::Result<> showAboutImpl(const shell::Label& window, shell::AboutInfo info) override {
    abouts.emplace_back(window, std::move(info));
    return {};
  }
};

class FakePlatform final : public shell::Platform {
 public:
  FakePlatform() {
    // These pointers and the lambda below refer to this very object, which is why copying is
    // deleted.
    windows_.journal = &journal;
    tray_.journal = &journal;
    tasks_.journal = &journal;
    tasks_.ending = [this] { return loop_.isEnding(); };
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Linux traits whatever system the tests run on, so expectations don't vary with the host.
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
  shell::ActivationToken launchActivation() const override { return launch; }

  shell::ActivationToken launch;
  FakeLoop loop_;
  // Takes loop_ as its main thread, so loop_ has to be declared above it; members are constructed
  // in order of declaration.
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

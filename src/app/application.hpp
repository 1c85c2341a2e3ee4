#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/program_actions.hpp"
#include "bridge/access.hpp"
#include "bridge/bridge.hpp"
#include "bridge/invocation.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/module.hpp"
#include "shell/clock.hpp"
#include "shell/platform.hpp"

namespace selvaro::app {

// The one step run when the loop is ready, after the windows exist.
using SetupStep = std::function<shell::Result<>(ProgramActions&)>;

// A start-up failure: the text goes to standard error and the process ends non-zero.
struct FatalError {
  std::string message;
};

// What the program assembles before the context and the platform exist.
struct Assembly {
  bridge::InvokeKey key;
  SetupStep setup;
  std::shared_ptr<bridge::AccessCheck> access;
  // The clock the program's paced commands read; a test host puts in one it moves itself.
  shell::MonotonicClock clock = shell::systemMonotonicClock();
};

// How long the exit waits for asynchronous commands that are still running.
inline constexpr std::chrono::milliseconds kTaskDeadline{3000};

// The built application: the context, the bridge with the program's modules, and the program's
// handlers. It owns the exit sequence (exitCleanup). Thread contract: main thread.
class Application final : public ProgramActions {
 public:
  // Fails when a module cannot be registered.
  static shell::Result<std::unique_ptr<Application>> build(shell::Platform& platform,
                                                           AppContext context, Assembly assembly);
  ~Application() override;

  // Runs the event loop until exit and runs the exit sequence; the exit status, or the fatal
  // error that stopped start-up.
  std::expected<int, FatalError> run();

  // ProgramActions
  const shell::AppSettings& settings() const override { return context_.settings; }
  const shell::PackageIdentity& package() const override { return context_.package; }
  std::optional<shell::ImageView> defaultWindowIcon() const override;
  std::shared_ptr<shell::Window> window(const shell::Label& label) const override;
  shell::Result<std::shared_ptr<shell::TrayIcon>> buildTray(shell::TrayIconSpec spec) override;
  shell::Result<> requestExit(int status) override;
  void exitCleanup() override;
  [[noreturn]] void endProcess(int status) override;
  shell::Desktop& desktop() override { return platform_.desktop(); }

  const AppContext& context() const { return context_; }
  shell::Platform& platform() { return platform_; }
  bridge::Bridge& bridge() { return *bridge_; }
  // True when the exit gave up waiting for a task: the process must then end without tearing
  // down what that task may still touch.
  bool tasksAbandoned() const { return tasksAbandoned_; }

  // Another start of the program asked for the window: it comes back as the tray's Show brings
  // it (shown, unminimized, focused). Safe to call after this object has gone.
  std::function<void(const shell::ActivationToken&)> showRequestHandler();

  // Every menu choice of the application reaches these handlers.
  void addMenuHandler(std::function<void(const shell::MenuEvent&)> handler);
  void dispatchMenuEvent(const shell::MenuEvent& event);

 private:
  Application(shell::Platform& platform, AppContext context, Assembly assembly);
  shell::Result<> registerModules();
  shell::Result<> createStartupWindows();
  // What a window's happenings become: events for its pages, and the close takeover.
  shell::WindowEventHooks windowEventHooks(const shell::Label& window) const;
  // The bridge side of the windows pages open by themselves: each gets a session of its own under
  // a label the program chooses ("popup-<n>"), which the allow-list grants nothing.
  shell::PopupSource popupSource() const;
  void followColorScheme();
  void onReady();
  // The part of the exit that keeps memory safe; a fatal start-up runs only this part.
  void stopCommands();

  shell::Platform& platform_;
  AppContext context_;
  SetupStep setup_;
  shell::MonotonicClock clock_;
  std::shared_ptr<bridge::Bridge> bridge_;
  std::vector<std::function<void(const shell::MenuEvent&)>> menuHandlers_;
  std::optional<FatalError> fatal_;
  bool commandsStopped_ = false;
  bool cleanedUp_ = false;
  bool tasksAbandoned_ = false;
  // Ends with this object; handlers the platform keeps longer check it first.
  shell::LifeToken life_;
};

}  // namespace selvaro::app

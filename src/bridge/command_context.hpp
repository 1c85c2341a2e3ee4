#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "bridge/access.hpp"
#include "bridge/events.hpp"
#include "bridge/session.hpp"
#include "shell/appearance.hpp"
#include "shell/config.hpp"
#include "shell/desktop.hpp"
#include "shell/main_thread.hpp"
#include "shell/menus.hpp"
#include "shell/task_runner.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace selvaro::bridge {

// The platform facilities commands may use; each keeps its own thread contract.
struct Facilities {
  shell::MainThread& mainThread;
  shell::Windows& windows;
  shell::Tray& tray;
  shell::Desktop& desktop;
  shell::TaskRunner& tasks;
  shell::Appearance& appearance;
  shell::Menus& menus;
};

// The application's services as commands see them. Shared by the application with every call;
// the platform behind them outlives every command, because the exit stops the task pool
// before the application and the platform go.
// What the program itself says about its build, for the commands that report it.
struct ProgramFacts {
  shell::AppSettings settings;
  shell::PackageIdentity package;
  std::string bundleType;    // the packaging code compiled in ("NSS", "DEB", …)
  std::string desktopEntry;  // the desktop entry's name, also the theme icons' name
};

class AppServices {
 public:
  AppServices(Facilities facilities, ProgramFacts facts)
      : facilities_(facilities), facts_(std::move(facts)) {}
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  shell::MainThread& mainThread() const { return facilities_.mainThread; }
  // Windows by label; from any thread.
  shell::Windows& windows() const { return facilities_.windows; }
  shell::Tray& tray() const { return facilities_.tray; }
  shell::Desktop& desktop() const { return facilities_.desktop; }
  shell::TaskRunner& tasks() const { return facilities_.tasks; }
  // The desktop's colour scheme; any thread.
  shell::Appearance& appearance() const { return facilities_.appearance; }
  // Pop-up menus and menu bars; main thread.
  shell::Menus& menus() const { return facilities_.menus; }
  const shell::AppSettings& settings() const { return facts_.settings; }
  const shell::PackageIdentity& package() const { return facts_.package; }
  const std::string& bundleType() const { return facts_.bundleType; }
  const std::string& desktopEntry() const { return facts_.desktopEntry; }
  // Hands a menu choice to the application's menu handlers (the tray's quit, show and hide),
  // as a choice in the program's own tray menu would. Main thread.
  void dispatchMenuEvent(const shell::MenuEvent& event) const {
    if (menuEvents_) menuEvents_(event);
  }
  // Set once by the application before the first call.
  void setMenuEventSink(std::function<void(const shell::MenuEvent&)> sink) {
    menuEvents_ = std::move(sink);
  }
  // False once the exit has begun: answers are then dropped and main-thread hops fail.
  bool running() const { return !facilities_.mainThread.isEnding(); }

 private:
  Facilities facilities_;
  ProgramFacts facts_;
  std::function<void(const shell::MenuEvent&)> menuEvents_;
};

// What one command call may use: the calling session and document, the origin as classified,
// the grants it was let through with, and the application's services. Copyable; every copy
// keeps what it refers to alive, so a handler may take it into later work.
class CommandContext {
 public:
  CommandContext(std::shared_ptr<Session> session, shell::DocumentId document, CallOrigin origin,
                 Grants grants, std::shared_ptr<const AppServices> services,
                 std::shared_ptr<const SessionDirectory> sessions)
      : session_(std::move(session)),
        document_(std::move(document)),
        origin_(std::move(origin)),
        grants_(std::move(grants)),
        services_(std::move(services)),
        sessions_(std::move(sessions)) {}

  Session& session() const { return *session_; }
  const std::shared_ptr<Session>& sharedSession() const { return session_; }
  const shell::Label& windowLabel() const { return session_->windowLabel(); }
  const shell::Label& webviewLabel() const { return session_->webviewLabel(); }
  const CallOrigin& origin() const { return origin_; }
  const Grants& grants() const { return grants_; }
  const AppServices& services() const { return *services_; }
  bool running() const { return services_->running(); }
  // Every open web view's session, for commands that reach beyond the caller (events).
  const SessionDirectory& sessions() const { return *sessions_; }
  // The document that made the call; what it subscribes lives as long as that. Empty when the
  // host does not know it (a custom-protocol call that named no live document of its origin).
  const shell::DocumentId& document() const { return document_; }
  // Hands a script to the calling document, and to no other.
  shell::Result<> evaluate(std::string script) const {
    return session_->evaluate(document_, std::move(script));
  }

 private:
  std::shared_ptr<Session> session_;
  shell::DocumentId document_;
  CallOrigin origin_;
  Grants grants_;
  std::shared_ptr<const AppServices> services_;
  std::shared_ptr<const SessionDirectory> sessions_;
};

}  // namespace selvaro::bridge

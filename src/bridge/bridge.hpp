#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/access.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_context.hpp"
#include "bridge/config.hpp"
#include "bridge/events.hpp"
#include "bridge/host_events.hpp"
#include "bridge/invocation.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/mismatch_log.hpp"
#include "bridge/module.hpp"
#include "bridge/request.hpp"
#include "bridge/session.hpp"
#include "bridge/session_directory.hpp"
#include "shell/label.hpp"
#include "shell/main_thread.hpp"
#include "shell/protocol.hpp"
#include "shell/result.hpp"
#include "shell/task_runner.hpp"
#include "shell/webview.hpp"

namespace selvaro::bridge {

// What the bridge runs on: the main thread, where every call continues, and the task pool of the
// asynchronous commands. The platform's; both outlive the bridge and every call.
struct BridgeRuntime {
  shell::MainThread& mainThread;
  shell::TaskRunner& tasks;
};

// The host end of the page bridge: owns the invoke key, the access-check hook, the module
// registry, the program's command handler and the per-web-view sessions. A platform hands it
// protocol requests and fallback messages; answers go back through the protocol responder or
// as scripts evaluated in the page. Thread contract: main thread, except the two handle*()
// entry points, which hop there. Everything the bridge leaves behind for later (posted work,
// web-view hooks, tasks) holds it weakly or holds only sessions, so it may go first.
class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  static std::shared_ptr<Bridge> create(BridgeConfig config, InvokeKey key,
                                        std::shared_ptr<AccessCheck> access, BridgeRuntime runtime);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Modules keep their registration order; a name can be registered once.
  shell::Result<> registerModule(Module module);
  // The page scripts of the modules that have one, in registration order.
  std::vector<std::string> moduleScripts() const;
  void setProgramCommandHandler(ProgramCommandHandler handler);

  // Opens the session of a web view about to be created. Its hooks route the page's calls here
  // and end the session when the web view goes; attach the web view once it exists.
  std::shared_ptr<Session> openSession(SessionLabels labels, std::vector<std::string> pageScripts);
  shell::WebViewHooks hooksFor(const std::shared_ptr<Session>& session);
  // The open session of a web view, or nullptr.
  std::shared_ptr<Session> session(const shell::Label& webview) const;
  // Ends a web view's session and forgets it; later answers for it are dropped.
  void endSession(const shell::Label& webview);

  // A request for the bridge scheme from the web view with this label.
  void handleProtocolRequest(const shell::Label& webview, shell::ProtocolRequest request,
                             std::shared_ptr<shell::ProtocolResponder> responder);
  // A text a document posted to the host message channel, stamped with that document.
  void handleFallbackMessage(const shell::Label& webview, shell::HostMessage message);

  // Delivers a host event to the listeners the recipients select, in every web view. Any thread.
  void emit(std::string_view event, const Json& payload, const Recipients& recipients) const;
  void emit(const HostEvent& event) const { emit(event.name, event.payload, event.recipients); }
  // Whether a page has taken over the closing of a window (see closeTakenOver). Any thread.
  bool closeTakenOver(const shell::Label& window) const;

  // The exit: every later call is answered "the application is ending" and runs nothing.
  void close();
  bool closed() const { return closed_; }
  // Ends every session, releasing what is held for the pages.
  void endSessions();

  const BridgeConfig& config() const { return config_; }
  // Only for the page's send script.
  const InvokeKey& invokeKey() const { return key_; }

 private:
  Bridge(BridgeConfig config, InvokeKey key, std::shared_ptr<AccessCheck> access,
         BridgeRuntime runtime);

  // `session` may be null or ended: the request is then answered as one of a gone web view.
  void protocolRequest(const std::shared_ptr<Session>& session, shell::ProtocolRequest request,
                       std::shared_ptr<shell::ProtocolResponder> responder);
  void fallbackMessage(const std::shared_ptr<Session>& session, shell::HostMessage message);
  void dispatchFallback(const std::shared_ptr<Session>& session, const shell::DocumentId& document,
                        const std::string& origin, FallbackMessage parsed, CallTicketPtr ticket);
  void call(const std::shared_ptr<Session>& session, shell::DocumentId document,
            BridgeRequest request, Responder::Deliver deliver);
  void runCommand(const Command& command, Invocation invocation);

  BridgeConfig config_;
  InvokeKey key_;
  std::shared_ptr<AccessCheck> access_;
  BridgeRuntime runtime_;
  std::vector<Module> modules_;
  ProgramCommandHandler programCommands_;
  // Shared with every call's context, so that commands reach the other web views.
  std::shared_ptr<SessionDirectory> sessions_ = std::make_shared<SessionDirectory>();
  bool closed_ = false;
  KeyMismatchLog mismatchLog_;
  // Reads large page input (bodies, messages) in arrival order, off the main thread. Its work
  // holds sessions only; it stops with the bridge.
  std::unique_ptr<shell::ThreadPool> reader_ = std::make_unique<shell::ThreadPool>(1);
};

}  // namespace selvaro::bridge

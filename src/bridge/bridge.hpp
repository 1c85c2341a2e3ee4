#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/access.hpp"
#include "bridge/channel.hpp"
#include "bridge/config.hpp"
#include "bridge/invocation.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/module.hpp"
#include "bridge/request.hpp"
#include "shell/label.hpp"
#include "shell/main_thread.hpp"
#include "shell/protocol.hpp"
#include "shell/result.hpp"
#include "shell/task_runner.hpp"
#include "shell/webview.hpp"

namespace selvaro::bridge {

// The host end of the page bridge: owns the invoke key, the access-check hook, the module
// registry, the program's command handler and the channel store. A platform hands it protocol
// requests and fallback messages on the main thread; answers go back through the protocol
// responder or as scripts evaluated in the page.
class Bridge {
 public:
  using FindWebView = std::function<std::shared_ptr<shell::WebView>(const shell::Label&)>;
  // The program's own (bare-name) commands; false when the name is not one of them.
  using AppCommandHandler = std::function<bool(Invocation&)>;

  Bridge(BridgeConfig config, InvokeKey key, std::shared_ptr<AccessCheck> access,
         FindWebView findWebView, shell::TaskRunner& tasks, shell::MainThread& main);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Modules keep their registration order; a name can be registered once.
  shell::Result<> registerModule(Module module);
  // The page scripts of the modules that have one, in registration order.
  std::vector<std::string> moduleScripts() const;
  void setAppCommandHandler(AppCommandHandler handler);

  // A request for the bridge scheme from the web view with this label. Runs on the main thread;
  // a call from another thread is posted there.
  void handleProtocolRequest(const shell::Label& webviewLabel, shell::ProtocolRequest request,
                             std::shared_ptr<shell::ProtocolResponder> responder);
  // A text the page posted to the host message channel; main thread, as above.
  void handleFallbackMessage(const shell::Label& webviewLabel, std::string text);

  const BridgeConfig& config() const { return config_; }
  // Only for the page's send script.
  const InvokeKey& invokeKey() const { return key_; }
  ChannelDataStore& channelData() { return *store_; }
  // A channel into a web view's page, for host code that was handed a page callback id. Any
  // thread.
  Channel channel(const shell::Label& webviewLabel, std::uint32_t id);

 private:
  void call(const shell::Label& webviewLabel, BridgeRequest request, Responder::Deliver deliver);
  void dispatch(Invocation invocation);
  void runCommand(const Command& command, Invocation invocation);
  std::shared_ptr<const ChannelTarget> channelTarget(const shell::Label& webviewLabel);

  BridgeConfig config_;
  InvokeKey key_;
  std::shared_ptr<AccessCheck> access_;
  FindWebView findWebView_;
  shell::TaskRunner& tasks_;
  shell::MainThread& main_;
  std::shared_ptr<ChannelDataStore> store_;
  std::vector<Module> modules_;
  AppCommandHandler appCommands_;
  // One target per web view label, made on first use; channel() may be called from any thread.
  std::mutex targetsMutex_;
  std::map<shell::Label, std::shared_ptr<const ChannelTarget>> targets_;
};

}  // namespace selvaro::bridge

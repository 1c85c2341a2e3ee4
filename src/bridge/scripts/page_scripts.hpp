#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/label.hpp"

namespace selvaro::bridge::scripts {

// The operating system whose web view and conventions the scripts are written for.
enum class Os { Windows, Linux };

// Full name of the command through which the page fetches large channel payloads.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__BRIDGE_CHANNEL__|fetch";
// Page globals through which the host delivers events to the page's listeners.
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";

struct PageScriptInputs {
  std::string_view invokeKey;  // 20 characters of the Z85 alphabet
  Os os = Os::Linux;
  shell::Label window;
  shell::Label webview;
  std::string pattern = "brownfield";
  bool freezePrototype = false;
  bool useHttpsScheme = false;
  // Scripts of the registered modules, in registration order.
  std::vector<std::string> moduleScripts;
};

// The scripts a web view runs at the creation of every document, in order: host channel shim,
// marker, send script, metadata, core bundle, then the module scripts.
std::vector<std::string> documentStartScripts(const PageScriptInputs& inputs);

// The pieces of the list, for callers that build one part on its own.
std::string hostChannelShimScript(Os os);
std::string markerScript();
std::string sendScript(std::string_view invokeKey, Os os);
std::string metadataScript(const shell::Label& window, const shell::Label& webview);
std::string coreBundleScript(const PageScriptInputs& inputs);
// The core part of the bundle on its own: convertFileSrc, the callbacks and invoke.
std::string coreScript(Os os, bool useHttpsScheme);

// Module scripts.
std::string pathModuleScript(Os os);
std::string windowModuleScript();
std::string eventModuleScript();

}  // namespace selvaro::bridge::scripts

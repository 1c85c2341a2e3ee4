#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/names.hpp"
#include "shell/label.hpp"
#include "shell/platform.hpp"

namespace selvaro::bridge::scripts {

// The platform whose web view and conventions the scripts are written for.
using shell::PlatformTraits;
// Page globals through which the host delivers events to the page's listeners.
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";

struct PageScriptInputs {
  std::string_view invokeKey;  // 20 characters of the Z85 alphabet
  PlatformTraits platform = PlatformTraits::linuxDesktop();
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
std::string hostChannelShimScript(const PlatformTraits& platform);
std::string markerScript();
std::string sendScript(std::string_view invokeKey, const PlatformTraits& platform);
std::string metadataScript(const shell::Label& window, const shell::Label& webview);
std::string coreBundleScript(const PageScriptInputs& inputs);
// The core part of the bundle on its own: convertFileSrc, the callbacks and invoke.
std::string coreScript(const PlatformTraits& platform, bool useHttpsScheme);

// Scripts the host evaluates for events: one listener recorded in the page's registry (the event
// name must already satisfy the event-name rule, which keeps it safe between single quotes), and
// one delivery to the listeners of `ids`.
std::string listenScript(std::string_view event, std::uint32_t listenerId,
                         const nlohmann::ordered_json& target, std::uint32_t handlerId);
std::string eventDeliveryScript(std::string_view event, std::string_view payloadJson,
                                std::span<const std::uint32_t> ids);

// Module scripts.
std::string pathModuleScript(const PlatformTraits& platform);
std::string windowModuleScript();
std::string eventModuleScript();

}  // namespace selvaro::bridge::scripts

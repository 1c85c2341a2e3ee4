#include "modules/webview.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "modules/window.hpp"

namespace selvaro::modules {
namespace {

using bridge::Json;

// The window holding the web view a `label` argument names, else the calling web view's.
shell::Result<std::shared_ptr<shell::Window>> windowHolding(
    const bridge::CommandContext& context, const bridge::Invocation& call,
    const std::optional<std::string>& label) {
  const shell::Label wanted = label ? shell::Label{*label} : call.webviewLabel();
  for (auto& window : context.services().windows().all()) {
    if (window->webview().label() == wanted) return std::move(window);
  }
  return shell::fail("webview '" + wanted.value + "' not found");
}

// Registers a command answering what `part` makes of the target web view's placement within
// its window, in physical pixels.
template <class Part>
void onWebviewBounds(bridge::Module& module, std::string name, Part part) {
  module.sync(
      std::move(name),
      [part](bridge::CommandContext& context, bridge::Invocation& call,
             std::optional<std::string> label) {
        const auto window = windowHolding(context, call, label);
        if (!window) return call.rejectMessage(window.error().message);
        settle(call, answerFrom((*window)->geometry(), [&part](const shell::WindowGeometry& g) {
                 return part(g.webview, g.scaleFactor);
               }));
      },
      bridge::Optional<std::string>{"label"});
}

}  // namespace

bridge::Module webviewModule() {
  bridge::Module module("webview");
  module.sync("get_all_webviews", [](bridge::CommandContext& context, bridge::Invocation& call) {
    Json webviews = Json::array();
    for (const auto& window : context.services().windows().all()) {
      webviews.push_back(
          {{"label", window->webview().label().value}, {"windowLabel", window->label().value}});
    }
    call.resolve(webviews);
  });
  onWebviewBounds(module, "webview_position", [](const shell::LogicalRect& bounds, double scale) {
    return toPhysical(bounds.position, scale);
  });
  onWebviewBounds(module, "webview_size", [](const shell::LogicalRect& bounds, double scale) {
    return toPhysical(bounds.size, scale);
  });
  return module;
}

}  // namespace selvaro::modules

/*
 * Answers the page's questions about web views: which exist, and where one sits in its window and
 * how large it is. Web views are found by walking the windows, since each window gives access to
 * its own. The position and size commands share one registration helper and differ only in the
 * small function that picks a value from the bounds.
 */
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
    shell::Windows& windows, const bridge::Invocation& call,
    const std::optional<std::string>& label) {
  // Without a label the command is about the web view that sent it.
  const shell::Label wanted = label ? shell::Label{*label} : call.webviewLabel();
  for (auto& window : windows.all()) {
    if (window->webview().label() == wanted) return std::move(window);
  }
  return shell::fail("webview '" + wanted.value + "' not found");
}

// Registers a command answering what `part` makes of the target web view's placement within
// its window, in physical pixels.
template <class Part>
void onWebviewBounds(bridge::Module& module, shell::Windows& windows, std::string name, Part part) {
  // The handler keeps its own copy of `part` but only the address of `windows`, which must
  // therefore outlive the module.
  module.sync(
      std::move(name),
      [windows = &windows, part](bridge::CommandContext&, bridge::Invocation& call,
                                 std::optional<std::string> label) {
        const auto window = windowHolding(*windows, call, label);
        if (!window) return call.rejectMessage(window.error().message);
        // `part` gets just the web view's logical rectangle and the window's scale factor, so
        // converting to physical pixels is its job.
        call.settle(answerFrom((*window)->geometry(), [&part](const shell::WindowGeometry& g) {
          return part(g.webview, g.scaleFactor);
        }));
      },
      bridge::Optional<std::string>{"label"});
}

}  // namespace

bridge::Module webviewModule(shell::Windows& windows) {
  bridge::Module module("webview");
  module.sync(
      "get_all_webviews", [windows = &windows](bridge::CommandContext&, bridge::Invocation& call) {
        Json webviews = Json::array();
        // Each window adds one entry, pairing its web view's label with its own so that the page
        // can tell which belongs to which.
        for (const auto& window : windows->all()) {
          webviews.push_back(
              {{"label", window->webview().label().value}, {"windowLabel", window->label().value}});
        }
        call.resolve(webviews);
      });
  onWebviewBounds(module, windows, "webview_position",
                  [](const shell::LogicalRect& bounds, double scale) {
                    return toPhysical(bounds.position, scale);
                  });
  onWebviewBounds(module, windows, "webview_size",
                  [](const shell::LogicalRect& bounds, double scale) {
                    return toPhysical(bounds.size, scale);
                  });
  return module;
}

}  // namespace selvaro::modules

/*
 * Builds the command module through which a page queries and controls windows. Most commands are
 * registered through onWindow, which reads an optional label, finds the window and settles the
 * call with whatever the command's answer functor returns. The answers read state, flags, geometry
 * or monitors from the window on each call, so nothing is cached here. The shell works in logical
 * units and pages see physical pixels, so positions and sizes pass through toPhysical on the way
 * out, and a point coming in is divided by a monitor's scale.
 */
#include "modules/window.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/scripts/page_scripts.hpp"

namespace selvaro::modules {
namespace {

using bridge::Json;
using WindowPtr = std::shared_ptr<shell::Window>;

// The window a `label` argument names, else the calling one.
shell::Result<WindowPtr> targetWindow(shell::Windows& windows, const bridge::Invocation& call,
                                      const std::optional<std::string>& label) {
  // Only a missing label falls back to the caller. A label that is given but matches no window is
  // an error, so a command never lands on the wrong window.
  const shell::Label wanted = label ? shell::Label{*label} : call.windowLabel();
  if (auto window = windows.find(wanted)) return window;
  return shell::fail("window '" + wanted.value + "' not found");
}

// Registers a command on the target window; `answer(context, window)` makes its Result<Json>.
template <class Answer, class... Readers>
void onWindow(bridge::Module& module, shell::Windows& windows, std::string name, Answer answer,
              Readers... readers) {
  // The label reader is registered first and the others follow, so `arguments` reach the answer in
  // the order of `readers`. The handler keeps a raw pointer to `windows`, which must outlive the
  // module.
  module.sync(
      std::move(name),
      [windows = &windows, answer = std::move(answer)](
          bridge::CommandContext& context, bridge::Invocation& call,
          std::optional<std::string> label, auto... arguments) {
        const auto window = targetWindow(*windows, call, label);
        // Rejecting here means an answer is only run with a window that was found, so none of them
        // checks the pointer again.
        if (!window) return call.rejectMessage(window.error().message);
        call.settle(answer(context, *window, std::move(arguments)...));
      },
      bridge::Optional<std::string>{"label"}, std::move(readers)...);
}

// The pointer to member picks one bool out of a freshly read state, so a single function serves
// all the is_... state commands.
auto stateAnswer(bool shell::WindowState::*member) {
  return [member](bridge::CommandContext&, const WindowPtr& window) {
    return answerFrom(window->state(), [member](const shell::WindowState& s) { return s.*member; });
  };
}

auto flagAnswer(bool shell::WindowFlags::*member) {
  return [member](bridge::CommandContext&, const WindowPtr& window) {
    return answerFrom(window->flags(), [member](const shell::WindowFlags& f) { return f.*member; });
  };
}

// Fits only window operations that take no arguments and return an empty Result; the page receives
// null on success.
auto actionAnswer(shell::Result<> (shell::Window::*action)()) {
  return [action](bridge::CommandContext&, const WindowPtr& window) {
    return nullAnswer(((*window).*action)());
  };
}

// `part` receives the whole geometry, scale factor included, and its return value must convert to
// Json.
template <class Part>
auto geometryAnswer(Part part) {
  return [part](bridge::CommandContext&, const WindowPtr& window) {
    return answerFrom(window->geometry(), part);
  };
}

// Bounds and work area are both scaled by this monitor's own factor: a logical size of 1280 x 720
// at 1.5 is reported as 1920 x 1080. A monitor without a name gets a null name.
Json monitorJson(const shell::Monitor& m) {
  const double scale = m.scaleFactor;
  return {{"name", m.name ? Json(*m.name) : Json()},
          {"size", toPhysical(m.bounds.size, scale)},
          {"position", toPhysical(m.bounds.position, scale)},
          {"workArea",
           {{"position", toPhysical(m.workArea.position, scale)},
            {"size", toPhysical(m.workArea.size, scale)}}},
          {"scaleFactor", scale}};
}

// A missing index and one beyond the list both give null, which the page receives as a normal
// answer, not as an error.
Json monitorAt(const shell::MonitorLayout& layout, std::optional<std::size_t> index) {
  return index && *index < layout.monitors.size() ? monitorJson(layout.monitors[*index]) : Json();
}

// The first monitor holding a point given in physical pixels, each monitor at its own scale.
std::optional<std::size_t> monitorHolding(const shell::MonitorLayout& layout, double x, double y) {
  // Monitors with different scales can overlap in physical pixels, so list order decides. With one
  // spanning logical x 0 to 1920 at scale 2 and the next 1920 to 3840 at scale 1, x = 2500 is
  // tested as 1250 on the first and 2500 on the second; both hold it and the first wins.
  for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
    const auto& m = layout.monitors[i];
    // The scale is checked before it is used as a divisor, so a monitor reporting zero is passed
    // over.
    if (m.scaleFactor > 0 && m.bounds.contains({x / m.scaleFactor, y / m.scaleFactor})) return i;
  }
  return std::nullopt;
}

// The pointer in physical pixels, at the scale of the monitor it is on.
shell::Result<Json> cursorPosition(const shell::Window& window) {
  const auto layout = window.monitors();
  if (!layout) return std::unexpected(layout.error());
  const auto cursor = window.cursorPosition();
  if (!cursor) return std::unexpected(cursor.error());
  // The window's current monitor is only the fallback for a pointer that lies in no monitor's
  // bounds; the loop replaces it with the first monitor that holds the pointer.
  auto on = layout->current;
  for (std::size_t i = 0; i < layout->monitors.size(); ++i) {
    if (layout->monitors[i].bounds.contains(*cursor)) {
      on = i;
      break;
    }
  }
  // With no usable monitor the scale is 1 and the logical position goes out unscaled. On a monitor
  // at scale 2, a pointer at (1500, 200) is reported as (3000, 400).
  const double scale = on && *on < layout->monitors.size() ? layout->monitors[*on].scaleFactor : 1;
  return Json(toPhysical(*cursor, scale));
}

// A drag region's double click: maximises or restores, as a title bar does, but only a window
// that may be maximised.
shell::Result<Json> toggleMaximize(shell::Window& window) {
  const auto flags = window.flags();
  if (!flags) return std::unexpected(flags.error());
  // Both flags are required. Otherwise nothing happens and the page still gets null, the same
  // answer as after a successful toggle.
  if (!flags->resizable || !flags->maximizable) return Json();
  const auto state = window.state();
  if (!state) return std::unexpected(state.error());
  return nullAnswer(state->maximized ? window.unmaximize() : window.maximize());
}

}  // namespace

// llround takes halves away from zero: 101 at 1.5 is 151.5 and becomes 152, while -101 becomes
// -152.
PhysicalPosition toPhysical(shell::LogicalPoint point, double scaleFactor) {
  return {std::llround(point.x * scaleFactor), std::llround(point.y * scaleFactor)};
}

// Sizes are rounded apart from positions, so the two need not add up to the rounded far edge: at
// 1.5, position 1 and size 1 each become 2, yet the edge at 2 becomes 3.
PhysicalSize toPhysical(shell::LogicalSize size, double scaleFactor) {
  return {std::llround(size.width * scaleFactor), std::llround(size.height * scaleFactor)};
}

// Found by argument-dependent lookup when a Json is built from a PhysicalPosition, so it has to
// stay in that type's namespace.
void to_json(bridge::Json& json, const PhysicalPosition& position) {
  json = {{"x", position.x}, {"y", position.y}};
}

void to_json(bridge::Json& json, const PhysicalSize& size) {
  json = {{"width", size.width}, {"height", size.height}};
}

// The handlers hold the addresses of all three arguments, so these must outlive the returned
// module.
bridge::Module windowModule(shell::Windows& windows, shell::MainThread& mainThread,
                            shell::Appearance& appearance) {
  bridge::Module module("window");
  module.withScript(bridge::scripts::windowModuleScript());

  // Registered directly, not through onWindow, because it has no target window and takes no label.
  module.sync("get_all_windows",
              [windows = &windows](bridge::CommandContext&, bridge::Invocation& call) {
                // Starting from an explicit array makes the answer [] rather than null when there
                // are no windows.
                Json labels = Json::array();
                for (const auto& window : windows->all()) {
                  labels.push_back(window->label().value);
                }
                call.resolve(labels);
              });

  // Each handler gets its own copy of the name and the member pointer, so nothing refers to the
  // loop's temporary list afterwards. Flags need a loop of their own because their members belong
  // to another struct.
  for (const auto& [name, member] : {std::pair{"is_visible", &shell::WindowState::visible},
                                     std::pair{"is_minimized", &shell::WindowState::minimized},
                                     std::pair{"is_maximized", &shell::WindowState::maximized},
                                     std::pair{"is_fullscreen", &shell::WindowState::fullscreen},
                                     std::pair{"is_focused", &shell::WindowState::focused}}) {
    onWindow(module, windows, name, stateAnswer(member));
  }
  for (const auto& [name, member] :
       {std::pair{"is_resizable", &shell::WindowFlags::resizable},
        std::pair{"is_maximizable", &shell::WindowFlags::maximizable},
        std::pair{"is_minimizable", &shell::WindowFlags::minimizable},
        std::pair{"is_closable", &shell::WindowFlags::closable},
        std::pair{"is_decorated", &shell::WindowFlags::decorated},
        std::pair{"is_always_on_top", &shell::WindowFlags::alwaysOnTop},
        std::pair{"is_enabled", &shell::WindowFlags::enabled}}) {
    onWindow(module, windows, name, flagAnswer(member));
  }
  for (const auto& [name, rect] : {std::pair{"inner_position", &shell::WindowGeometry::inner},
                                   std::pair{"outer_position", &shell::WindowGeometry::outer}}) {
    onWindow(module, windows, name, [rect](bridge::CommandContext&, const WindowPtr& window) {
      const auto g = window->geometry();
      if (!g) return shell::Result<Json>(std::unexpected(g.error()));
      // Where the desktop keeps window positions to itself, the page gets an error instead of
      // coordinates that mean nothing.
      if (g->positions == shell::Positions::KeptByDesktop) {
        return shell::Result<Json>(shell::fail(shell::kPositionsKeptByDesktop));
      }
      return shell::Result<Json>(Json(toPhysical(((*g).*rect).position, g->scaleFactor)));
    });
  }
  // Sizes skip the check made for positions, so they are still answered when the desktop withholds
  // positions.
  for (const auto& [name, rect] : {std::pair{"inner_size", &shell::WindowGeometry::inner},
                                   std::pair{"outer_size", &shell::WindowGeometry::outer}}) {
    onWindow(module, windows, name, geometryAnswer([rect](const shell::WindowGeometry& g) {
               return Json(toPhysical((g.*rect).size, g.scaleFactor));
             }));
  }
  onWindow(module, windows, "scale_factor",
           geometryAnswer([](const shell::WindowGeometry& g) { return Json(g.scaleFactor); }));

  onWindow(module, windows, "available_monitors",
           [](bridge::CommandContext&, const WindowPtr& window) {
             return answerFrom(window->monitors(), [](const shell::MonitorLayout& layout) {
               Json monitors = Json::array();
               for (const auto& m : layout.monitors) monitors.push_back(monitorJson(m));
               return monitors;
             });
           });
  onWindow(module, windows, "current_monitor",
           [](bridge::CommandContext&, const WindowPtr& window) {
             return answerFrom(window->monitors(), [](const shell::MonitorLayout& layout) {
               return monitorAt(layout, layout.current);
             });
           });
  onWindow(module, windows, "primary_monitor",
           [](bridge::CommandContext&, const WindowPtr& window) {
             return answerFrom(window->monitors(), [](const shell::MonitorLayout& layout) {
               return monitorAt(layout, layout.primary);
             });
           });
  // x and y are physical pixels, both required, and arrive after the label in the order the
  // readers are listed. A point on no monitor gives null.
  onWindow(
      module, windows, "monitor_from_point",
      [](bridge::CommandContext&, const WindowPtr& window, double x, double y) {
        return answerFrom(window->monitors(), [x, y](const shell::MonitorLayout& layout) {
          return monitorAt(layout, monitorHolding(layout, x, y));
        });
      },
      bridge::Required<double>{"x"}, bridge::Required<double>{"y"});
  onWindow(
      module, windows, "cursor_position",
      [](bridge::CommandContext&, const WindowPtr& window) { return cursorPosition(*window); });

  onWindow(module, windows, "minimize", actionAnswer(&shell::Window::minimize));
  onWindow(module, windows, "maximize", actionAnswer(&shell::Window::maximize));
  onWindow(
      module, windows, "internal_toggle_maximize",
      [](bridge::CommandContext&, const WindowPtr& window) { return toggleMaximize(*window); });
  onWindow(module, windows, "close",
           [main = &mainThread](bridge::CommandContext&, const WindowPtr& window) {
             // Destroyed once this call has been answered, not inside the page's own call into the
             // host: the web view goes with the window.
             main->post([weak = std::weak_ptr(window)] {
               // The task holds only a weak reference, so a window already gone when it runs is
               // skipped, as after a second close. The locked pointer keeps the window alive until
               // destroy() returns.
               if (const auto doomed = weak.lock()) (void)doomed->destroy();
             });
             // The answer is given before the window is destroyed, so it cannot carry the outcome
             // of destroy().
             return shell::Result<Json>(Json());
           });

  onWindow(module, windows, "title", [](bridge::CommandContext&, const WindowPtr& window) {
    return answerFrom(window->title(), [](const std::string& title) { return title; });
  });
  onWindow(
      module, windows, "set_title",
      [](bridge::CommandContext&, const WindowPtr& window, std::string title) {
        return nullAnswer(window->setTitle(std::move(title)));
      },
      bridge::Required<std::string>{"title"});
  // The scheme belongs to the desktop, so every window gets the same answer, but an unknown label
  // is still rejected by onWindow.
  onWindow(
      module, windows, "theme",
      [appearance = &appearance](bridge::CommandContext&, const WindowPtr&) {
        return shell::Result<Json>(std::string(shell::colorSchemeName(appearance->colorScheme())));
      });
  return module;
}

}  // namespace selvaro::modules

/*
 * Turns what happens to a window into the named events pages listen for, and tells whether a page
 * has taken over a window's close. std::visit picks the visitor overload for the event at hand,
 * and that overload chooses name, payload and recipients. Window state changes are sent to the
 * window itself, drag events to any target carrying its label. The close check reads the listener
 * tables of the sessions and changes nothing.
 */
#include "bridge/host_events.hpp"

#include "bridge/session.hpp"

namespace selvaro::bridge {
namespace {

namespace we = shell::window_event;

Json position(double x, double y) {
  return Json{{"x", x}, {"y", y}};
}

struct Describe {
  // Held by reference, so the visitor must not outlive the label; hostEvent uses it only for the
  // duration of one visit.
  const shell::Label& window;

  HostEvent toWindow(std::string name, Json payload) const {
    return {std::move(name), std::move(payload), Recipients::window(window.value)};
  }
  HostEvent toLabel(std::string name, Json payload) const {
    return {std::move(name), std::move(payload), Recipients::anyLabel(window.value)};
  }

  HostEvent operator()(const we::Resized& e) const {
    return toWindow("bridge://resize", Json{{"width", e.width}, {"height", e.height}});
  }
  HostEvent operator()(const we::Moved& e) const {
    return toWindow("bridge://move", Json{{"x", e.x}, {"y", e.y}});
  }
  // A nullptr payload becomes JSON null: the event's name is the whole message.
  HostEvent operator()(const we::Focused&) const { return toWindow("bridge://focus", nullptr); }
  HostEvent operator()(const we::Blurred&) const { return toWindow("bridge://blur", nullptr); }
  HostEvent operator()(const we::ScaleChanged& e) const {
    return toWindow("bridge://scale-change",
                    Json{{"scaleFactor", e.scaleFactor},
                         {"size", Json{{"width", e.width}, {"height", e.height}}}});
  }
  HostEvent operator()(const we::CloseRequested&) const {
    return toWindow("bridge://close-requested", nullptr);
  }
  HostEvent operator()(const we::Destroyed&) const {
    return toWindow("bridge://destroyed", nullptr);
  }
  HostEvent operator()(const we::ThemeChanged& e) const {
    // Any scheme other than Dark is reported as "light", so the page sees just these two strings.
    return toWindow("bridge://theme-changed",
                    e.scheme == shell::ColorScheme::Dark ? "dark" : "light");
  }
  HostEvent operator()(const we::DragEntered& e) const {
    return toLabel("bridge://drag-enter",
                   Json{{"paths", e.paths}, {"position", position(e.x, e.y)}});
  }
  HostEvent operator()(const we::DragMoved& e) const {
    // No paths here, unlike enter and drop: a page that needs them while the drag moves must keep
    // those from drag-enter.
    return toLabel("bridge://drag-over", Json{{"position", position(e.x, e.y)}});
  }
  HostEvent operator()(const we::Dropped& e) const {
    return toLabel("bridge://drag-drop",
                   Json{{"paths", e.paths}, {"position", position(e.x, e.y)}});
  }
  HostEvent operator()(const we::DragLeft&) const {
    return toLabel("bridge://drag-leave", nullptr);
  }
};

}  // namespace

HostEvent hostEvent(const shell::Label& window, const shell::WindowEvent& happening) {
  return std::visit(Describe{window}, happening);
}

HostEvent webviewCreated(const shell::Label& webview) {
  return {"bridge://webview-created", Json{{"label", webview.value}}, Recipients::all()};
}

// Goes through every session, since a listener in one web view may target another window. For the
// label "main", a Window or WebviewWindow target named "main" counts; a Webview target of the same
// label does not.
bool closeTakenOver(const SessionDirectory& sessions, const shell::Label& window) {
  const EventTarget asWindow{EventTarget::Kind::Window, window.value};
  const EventTarget asWebviewWindow{EventTarget::Kind::WebviewWindow, window.value};
  bool taken = false;
  for (const auto& session : sessions.sessions()) {
    // The callback runs under the listener table's lock, so it only sets a flag and must not call
    // back into that table.
    session->listeners().visit(
        "bridge://close-requested", [&](std::span<const EventListener> list) {
          for (const auto& listener : list) {
            if (listener.target == asWindow || listener.target == asWebviewWindow) taken = true;
          }
        });
  }
  return taken;
}

}  // namespace selvaro::bridge

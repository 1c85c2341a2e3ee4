#pragma once

#include <string>

#include "bridge/events.hpp"
#include "bridge/wire.hpp"
#include "shell/label.hpp"
#include "shell/window_events.hpp"

namespace selvaro::bridge {

// One host event as the page receives it: its `bridge://` name, its payload and whom it reaches.
struct HostEvent {
  std::string name;
  Json payload;
  Recipients recipients;
};

// A window's happening as the event its pages listen for.
HostEvent hostEvent(const shell::Label& window, const shell::WindowEvent& happening);

// A web view has been created: every listener of the name hears it.
HostEvent webviewCreated(const shell::Label& webview);

// Whether a page has taken over the closing of this window: a listener of
// `bridge://close-requested` whose target is the window (Window or WebviewWindow of its label).
// A listener with target Any never takes a close over.
bool closeTakenOver(const SessionDirectory& sessions, const shell::Label& window);

}  // namespace selvaro::bridge

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/document.hpp"

namespace selvaro::bridge {

// Whom an event is for.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for the kinds that name one

  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

struct EventListener {
  std::uint32_t id = 0;
  EventTarget target;
  // The document that subscribed it, and the only one its deliveries go to.
  shell::DocumentId document;

  friend bool operator==(const EventListener&, const EventListener&) = default;
};

// The event listeners of one web view's documents: for each event name, in subscription order.
// A listener belongs to the document that subscribed it and goes with it; a subscription for a
// document that is not open (replaced meanwhile, or never announced) is not added.
// Thread contract: any thread, under one lock.
class ListenerTable {
 public:
  void openDocument(const shell::DocumentId& document);
  // The document is gone: so are its listeners.
  void closeDocument(const shell::DocumentId& document);
  // Every document is gone (a new one was committed in the main frame).
  void closeAllDocuments();

  // Adds the listener unless its document is not open; false then.
  bool add(const std::string& event, EventListener listener);
  // False when no listener of that id listens to that event here.
  bool remove(std::string_view event, std::uint32_t id);
  std::vector<EventListener> listeners(std::string_view event) const;
  // Runs `visit` with the event's listeners under the lock, so what it hands on for them is in
  // order with other deliveries and subscriptions.
  void visit(std::string_view event,
             const std::function<void(std::span<const EventListener>)>& visit) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  // The session's live documents again, under this lock: a listen checks and adds in one step,
  // while deliveries (which evaluate through the session) run under it, so the session's own
  // lock cannot serve here without an order inversion.
  std::set<shell::DocumentId> open_;
  std::map<std::string, std::vector<EventListener>, std::less<>> byEvent_;
};

}  // namespace selvaro::bridge

#pragma once

#include <cstddef>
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

// What became of a subscription.
enum class ListenOutcome {
  Added,
  DocumentGone,  // its document is not open (replaced meanwhile, or never announced)
  TooMany,       // the web view already holds limits::kListeners listeners
};

// The answer a page gets when its web view holds as many listeners as it may.
std::string tooManyListenersMessage();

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
// document that is not open (replaced meanwhile, or never announced) is not added, nor one past
// limits::kListeners for all events together.
// Thread contract: any thread, under one lock.
class ListenerTable {
 public:
  void openDocument(const shell::DocumentId& document);
  // The document is gone: so are its listeners.
  void closeDocument(const shell::DocumentId& document);
  // Every document is gone (a new one was committed in the main frame).
  void closeAllDocuments();

  // Adds the listener unless its document is not open or the table is full.
  ListenOutcome add(const std::string& event, EventListener listener);
  // False when no listener of that id listens to that event here.
  bool remove(std::string_view event, std::uint32_t id);
  std::vector<EventListener> listeners(std::string_view event) const;
  // Runs `visit` with the event's listeners under the lock, so what it hands on for them is in
  // order with other deliveries and subscriptions.
  void visit(std::string_view event,
             const std::function<void(std::span<const EventListener>)>& visit) const;
  void clear();
  // Listeners of all events together.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  // The session's live documents again, under this lock: a listen checks and adds in one step,
  // while deliveries (which evaluate through the session) run under it, so the session's own
  // lock cannot serve here without an order inversion.
  std::set<shell::DocumentId> open_;
  std::map<std::string, std::vector<EventListener>, std::less<>> byEvent_;
  std::size_t count_ = 0;  // listeners of all events together
};

}  // namespace selvaro::bridge

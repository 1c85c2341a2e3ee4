#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

  friend bool operator==(const EventListener&, const EventListener&) = default;
};

// The event listeners of one web view's pages: for each event name, in subscription order.
// Listeners belong to the document that subscribed them: a new document starts a new
// generation with no listeners, and a subscription made for an older one is not added.
// Thread contract: any thread, under one lock.
class ListenerTable {
 public:
  using Generation = std::uint64_t;

  // Adds the listener unless the document it was made for has been replaced; false then.
  bool add(const std::string& event, EventListener listener, Generation document);
  void add(const std::string& event, EventListener listener) { add(event, listener, generation()); }
  // False when no listener of that id listens to that event here.
  bool remove(std::string_view event, std::uint32_t id);
  std::vector<EventListener> listeners(std::string_view event) const;
  // Runs `visit` with the event's listeners under the lock, so what it hands on for them is in
  // order with other deliveries and subscriptions.
  void visit(std::string_view event,
             const std::function<void(std::span<const EventListener>)>& visit) const;
  void clear();

  Generation generation() const;
  // A new document has replaced the old one: its listeners go.
  void newDocument();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<EventListener>, std::less<>> byEvent_;
  Generation generation_ = 0;
};

}  // namespace selvaro::bridge

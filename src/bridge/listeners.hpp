#pragma once

#include <cstdint>
#include <map>
#include <mutex>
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
// Thread contract: any thread, under one lock.
class ListenerTable {
 public:
  void add(const std::string& event, EventListener listener);
  // False when no listener of that id listens to that event here.
  bool remove(std::string_view event, std::uint32_t id);
  std::vector<EventListener> listeners(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<EventListener>, std::less<>> byEvent_;
};

}  // namespace selvaro::bridge

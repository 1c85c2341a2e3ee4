#include "bridge/listeners.hpp"

#include <algorithm>

namespace selvaro::bridge {

bool ListenerTable::add(const std::string& event, EventListener listener, Generation document) {
  std::lock_guard lock(mutex_);
  if (document != generation_) return false;
  byEvent_[event].push_back(std::move(listener));
  return true;
}

bool ListenerTable::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto found = byEvent_.find(event);
  if (found == byEvent_.end()) return false;
  auto& list = found->second;
  const auto erased = std::erase_if(list, [id](const EventListener& l) { return l.id == id; });
  if (list.empty()) byEvent_.erase(found);
  return erased > 0;
}

std::vector<EventListener> ListenerTable::listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  const auto found = byEvent_.find(event);
  return found == byEvent_.end() ? std::vector<EventListener>{} : found->second;
}

void ListenerTable::visit(std::string_view event,
                          const std::function<void(std::span<const EventListener>)>& visit) const {
  std::lock_guard lock(mutex_);
  const auto found = byEvent_.find(event);
  if (found != byEvent_.end()) visit(found->second);
}

void ListenerTable::clear() {
  std::lock_guard lock(mutex_);
  byEvent_.clear();
}

ListenerTable::Generation ListenerTable::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void ListenerTable::newDocument() {
  std::lock_guard lock(mutex_);
  ++generation_;
  byEvent_.clear();
}

}  // namespace selvaro::bridge

/*
 * Keeps event subscriptions grouped by event name and tied to the documents that made them. Each
 * operation takes the one mutex, and every change keeps count_ equal to the sum of the list
 * lengths, so the limit check needs no walk over the map. A document must be opened before its
 * listeners are accepted.
 */
#include "bridge/listeners.hpp"

#include <algorithm>
#include <iterator>

#include "bridge/limits.hpp"

namespace selvaro::bridge {

std::string tooManyListenersMessage() {
  return "too many event listeners in this web view (limit " + std::to_string(limits::kListeners) +
         ")";
}

void ListenerTable::openDocument(const shell::DocumentId& document) {
  std::lock_guard lock(mutex_);
  open_.insert(document);
}

void ListenerTable::closeDocument(const shell::DocumentId& document) {
  std::lock_guard lock(mutex_);
  open_.erase(document);
  for (auto it = byEvent_.begin(); it != byEvent_.end();) {
    count_ -=
        std::erase_if(it->second, [&](const EventListener& l) { return l.document == document; });
    // Map erase returns the next entry, so the loop may drop emptied lists as it goes.
    it = it->second.empty() ? byEvent_.erase(it) : std::next(it);
  }
}

void ListenerTable::closeAllDocuments() {
  std::lock_guard lock(mutex_);
  open_.clear();
  byEvent_.clear();
  count_ = 0;
}

// The open check and the insertion share one lock, so a document closing on another thread cannot
// leave a listener behind.
ListenOutcome ListenerTable::add(const std::string& event, EventListener listener) {
  std::lock_guard lock(mutex_);
  if (!open_.contains(listener.document)) return ListenOutcome::DocumentGone;
  // With 9,999 listeners held one more is added; at 10,000 the next is refused.
  if (count_ >= limits::kListeners) return ListenOutcome::TooMany;
  byEvent_[event].push_back(std::move(listener));
  ++count_;
  return ListenOutcome::Added;
}

bool ListenerTable::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto found = byEvent_.find(event);
  if (found == byEvent_.end()) return false;
  auto& list = found->second;
  // Removes every listener with this id under the event, should there be several.
  const auto erased = std::erase_if(list, [id](const EventListener& l) { return l.id == id; });
  count_ -= erased;
  if (list.empty()) byEvent_.erase(found);
  return erased > 0;
}

// Returns a copy, which the caller may use after the lock is released.
std::vector<EventListener> ListenerTable::listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  const auto found = byEvent_.find(event);
  return found == byEvent_.end() ? std::vector<EventListener>{} : found->second;
}

// The callback must not call any method of this table, as the mutex is not recursive. It is not
// run at all for an event without listeners.
void ListenerTable::visit(std::string_view event,
                          const std::function<void(std::span<const EventListener>)>& visit) const {
  std::lock_guard lock(mutex_);
  const auto found = byEvent_.find(event);
  if (found != byEvent_.end()) visit(found->second);
}

// Also forgets the open documents, so add refuses until openDocument is called again.
void ListenerTable::clear() {
  std::lock_guard lock(mutex_);
  open_.clear();
  byEvent_.clear();
  count_ = 0;
}

std::size_t ListenerTable::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace selvaro::bridge

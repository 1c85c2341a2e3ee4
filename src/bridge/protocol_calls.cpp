/*
 * Decides, for calls that may arrive over two transports, which copy runs and how its answer
 * travels. A key enters running_ through received, and answering moves it to answered_. resent
 * looks in both before it records the key in ranAsCopies_, which received consults in turn. Each
 * of these methods checks and records under one lock, so two copies racing on different threads
 * cannot both be told to run.
 */
#include "bridge/protocol_calls.hpp"

#include <utility>

namespace selvaro::bridge {

void ProtocolCalls::Remembered::add(const ProtocolCallKey& key) {
  // The set turns away a duplicate before it reaches the queue, so both hold the same keys and a
  // repeated key keeps its old age.
  if (keys.insert(key).second) order.push_back(key);
  while (order.size() > kAnsweredKept) {
    keys.erase(order.front());
    order.pop_front();
  }
}

void ProtocolCalls::Remembered::drop(const shell::DocumentId& document) {
  std::erase_if(keys, [&](const ProtocolCallKey& key) { return key.document == document; });
  std::erase_if(order, [&](const ProtocolCallKey& key) { return key.document == document; });
}

bool ProtocolCalls::received(const ProtocolCallKey& key) {
  if (key.document.empty()) return true;  // a document the host cannot name is never sent again
  std::lock_guard lock(mutex_);
  if (ranAsCopies_.keys.contains(key)) return false;
  // An existing entry is left as it is, along with any delivery already stored in it.
  running_.try_emplace(key);
  return true;
}

std::optional<ProtocolCalls::Deliver> ProtocolCalls::answering(const ProtocolCallKey& key) {
  std::optional<Deliver> resent;
  std::lock_guard lock(mutex_);
  const auto found = running_.find(key);
  // Also the outcome for a call whose document was empty or has been dropped.
  if (found == running_.end()) return std::nullopt;
  resent = std::move(found->second);
  running_.erase(found);
  answered_.add(key);
  return resent;
}

ProtocolCalls::Resend ProtocolCalls::resent(const ProtocolCallKey& key, Deliver deliver) {
  std::lock_guard lock(mutex_);
  if (const auto found = running_.find(key); found != running_.end()) {
    // A second copy under the same ids replaces nothing: the first one's page is answered.
    if (!found->second) found->second = std::move(deliver);
    return Resend::Waiting;
  }
  if (answered_.keys.contains(key)) return Resend::Answered;
  ranAsCopies_.add(key);
  return Resend::NotSeen;
}

void ProtocolCalls::dropDocument(const shell::DocumentId& document) {
  std::map<ProtocolCallKey, std::optional<Deliver>> released;  // let go outside the lock
  std::lock_guard lock(mutex_);
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->first.document == document) {
      // The iterator steps on before extract unlinks the node, so the loop never advances from a
      // removed entry.
      released.insert(running_.extract(it++));
    } else {
      ++it;
    }
  }
  answered_.drop(document);
  ranAsCopies_.drop(document);
}

void ProtocolCalls::clear() {
  std::map<ProtocolCallKey, std::optional<Deliver>> released;  // let go outside the lock
  std::lock_guard lock(mutex_);
  released.swap(running_);
  answered_ = {};
  ranAsCopies_ = {};
}

}  // namespace selvaro::bridge

#include "bridge/protocol_calls.hpp"

#include <algorithm>
#include <utility>

namespace selvaro::bridge {

void ProtocolCalls::received(const ProtocolCallKey& key) {
  if (key.document.empty()) return;  // a document the host cannot name is never sent again
  std::lock_guard lock(mutex_);
  running_.try_emplace(key);
}

std::optional<ProtocolCalls::Deliver> ProtocolCalls::answering(const ProtocolCallKey& key) {
  std::optional<Deliver> resent;
  std::lock_guard lock(mutex_);
  const auto found = running_.find(key);
  if (found == running_.end()) return std::nullopt;
  resent = std::move(found->second);
  running_.erase(found);
  if (answered_.insert(key).second) answeredOrder_.push_back(key);
  while (answeredOrder_.size() > kAnsweredKept) {
    answered_.erase(answeredOrder_.front());
    answeredOrder_.pop_front();
  }
  return resent;
}

ProtocolCalls::Resend ProtocolCalls::resent(const ProtocolCallKey& key, Deliver deliver) {
  std::lock_guard lock(mutex_);
  if (const auto found = running_.find(key); found != running_.end()) {
    // A second copy under the same ids replaces nothing: the first one's page is answered.
    if (!found->second) found->second = std::move(deliver);
    return Resend::Waiting;
  }
  return answered_.contains(key) ? Resend::Answered : Resend::NotSeen;
}

void ProtocolCalls::dropDocument(const shell::DocumentId& document) {
  std::map<ProtocolCallKey, std::optional<Deliver>> released;  // let go outside the lock
  std::lock_guard lock(mutex_);
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->first.document == document) {
      released.insert(running_.extract(it++));
    } else {
      ++it;
    }
  }
  std::erase_if(answered_, [&](const ProtocolCallKey& key) { return key.document == document; });
  std::erase_if(answeredOrder_,
                [&](const ProtocolCallKey& key) { return key.document == document; });
}

void ProtocolCalls::clear() {
  std::map<ProtocolCallKey, std::optional<Deliver>> released;  // let go outside the lock
  std::lock_guard lock(mutex_);
  released.swap(running_);
  answered_.clear();
  answeredOrder_.clear();
}

}  // namespace selvaro::bridge

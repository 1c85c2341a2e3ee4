/*
 * Maps web-view labels to shared sessions under one mutex. open(), end() and endAll() take
 * sessions out of the map first and call Session::end() on them once the lock is free, so lookups
 * on other threads do not wait for the cleanup. find() and sessions() return shared owners, which
 * stay valid after the directory forgets a session.
 */
#include "bridge/session_directory.hpp"

#include <utility>

#include "bridge/session.hpp"

namespace selvaro::bridge {

// Sessions are ended outside the lock: ending one releases what its pages held.

void SessionDirectory::open(std::shared_ptr<Session> session) {
  std::shared_ptr<Session> replaced;
  {
    std::lock_guard lock(mutex_);
    // A new label gets an empty slot, so the exchange yields null and nothing is ended.
    auto& slot = sessions_[session->webviewLabel()];
    replaced = std::exchange(slot, std::move(session));
  }
  if (replaced) replaced->end();
}

std::shared_ptr<Session> SessionDirectory::find(const shell::Label& webview) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(webview);
  return found == sessions_.end() ? nullptr : found->second;
}

void SessionDirectory::end(const shell::Label& webview, const Session* only) {
  std::shared_ptr<Session> ended;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(webview);
    // The pointer is only compared, never dereferenced, so it may name a session that has already
    // been replaced.
    if (found == sessions_.end() || (only != nullptr && found->second.get() != only)) return;
    ended = std::move(found->second);
    sessions_.erase(found);
  }
  ended->end();
}

void SessionDirectory::endAll() {
  std::map<shell::Label, std::shared_ptr<Session>> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(sessions_);
  }
  for (auto& [label, session] : ended) session->end();
}

std::vector<std::shared_ptr<Session>> SessionDirectory::sessions() const {
  std::vector<std::shared_ptr<Session>> out;
  std::lock_guard lock(mutex_);
  for (const auto& [label, session] : sessions_) {
    // Whoever holds a session can end it directly, so an entry here may already be over.
    if (!session->ended()) out.push_back(session);
  }
  return out;
}

}  // namespace selvaro::bridge

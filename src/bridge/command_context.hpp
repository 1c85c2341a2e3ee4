#pragma once

#include <memory>
#include <string>
#include <utility>

#include "bridge/access.hpp"
#include "bridge/events.hpp"
#include "bridge/session.hpp"
#include "shell/main_thread.hpp"

namespace selvaro::bridge {

// What one command call may use: the calling session and document, the origin as classified and
// the grants it was let through with. Copyable; every copy keeps what it refers to alive, so a
// handler may take it into later work. A command reaches beyond the page only through what its
// module was built with.
class CommandContext {
 public:
  CommandContext(std::shared_ptr<Session> session, shell::DocumentId document, CallOrigin origin,
                 Grants grants, const shell::MainThread& mainThread,
                 std::shared_ptr<const SessionDirectory> sessions)
      : session_(std::move(session)),
        document_(std::move(document)),
        origin_(std::move(origin)),
        grants_(std::move(grants)),
        mainThread_(&mainThread),
        sessions_(std::move(sessions)) {}

  Session& session() const { return *session_; }
  const std::shared_ptr<Session>& sharedSession() const { return session_; }
  const shell::Label& windowLabel() const { return session_->windowLabel(); }
  const shell::Label& webviewLabel() const { return session_->webviewLabel(); }
  const CallOrigin& origin() const { return origin_; }
  const Grants& grants() const { return grants_; }
  // False once the exit has begun: answers are then dropped and main-thread hops fail.
  bool running() const { return !mainThread_->isEnding(); }
  // Every open web view's session, for commands that reach beyond the caller (events).
  const SessionDirectory& sessions() const { return *sessions_; }
  // The document that made the call; what it subscribes lives as long as that. Empty when the
  // host does not know it (a custom-protocol call that named no live document of its origin).
  const shell::DocumentId& document() const { return document_; }
  // Hands a script to the calling document, and to no other.
  shell::Result<> evaluate(std::string script) const {
    return session_->evaluate(document_, std::move(script));
  }

 private:
  std::shared_ptr<Session> session_;
  shell::DocumentId document_;
  CallOrigin origin_;
  Grants grants_;
  // The platform's, which outlives every call: the exit stops the tasks before it goes.
  const shell::MainThread* mainThread_;
  std::shared_ptr<const SessionDirectory> sessions_;
};

}  // namespace selvaro::bridge

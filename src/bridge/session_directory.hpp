#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/label.hpp"

namespace selvaro::bridge {

class Session;

// The open sessions by web-view label: the one registry of them. Sessions open and end on the
// main thread; readers on any thread (events are emitted from tasks) see every open one.
class SessionDirectory {
 public:
  // Opens `session` under its web view's label; one still open under that label ends, because
  // its web view has been replaced.
  void open(std::shared_ptr<Session> session);
  // The open session of a web view, or nullptr.
  std::shared_ptr<Session> find(const shell::Label& webview) const;
  // Ends the web view's session and forgets it. With `only`, only when that one is still the
  // open one: a replaced web view's late goodbye leaves its successor alone.
  void end(const shell::Label& webview, const Session* only = nullptr);
  // Ends every session, releasing what is held for the pages.
  void endAll();
  // Every open session.
  std::vector<std::shared_ptr<Session>> sessions() const;

 private:
  mutable std::mutex mutex_;
  std::map<shell::Label, std::shared_ptr<Session>> sessions_;
};

}  // namespace selvaro::bridge

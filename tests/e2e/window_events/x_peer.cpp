/*
 * Exchanges lines with a Python process: a command goes out, then its answer is read past the
 * "served" lines.
 */
#include "e2e/window_events/x_peer.hpp"

namespace selvaro::testing {

std::unique_ptr<XPeer> XPeer::start() {
  auto peer = PythonPeer::start("e2e/window_events/x_peer.py");
  if (!peer) return nullptr;
  return std::unique_ptr<XPeer>(new XPeer(std::move(peer)));
}

std::optional<std::string> XPeer::ask(const std::string& command,
                                      std::chrono::milliseconds timeout) {
  if (!peer_->send(command)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // One deadline covers all reads, so "served" lines don't extend it; past it, the wait is zero.
    // A missing line also differs from "served" and returns as nullopt.
    auto line = peer_->nextLine(std::max(left, std::chrono::milliseconds(0)));
    if (line != "served") return line;
    ++served_;
  }
}

}  // namespace selvaro::testing

#pragma once

// x_peer.py: another client of the test display (an XDND drag source, an XSETTINGS manager)
// that a test starts, steers line by line, and stops with the object.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/python_peer.hpp"

namespace selvaro::testing {

using namespace std::chrono_literals;

class XPeer {
 public:
  // Starts the peer on $DISPLAY and waits until it is ready.
  static std::unique_ptr<XPeer> start();

  // Sends one command and returns its answer line, or nullopt when none came in time. Lines
  // the peer prints for the selection requests it served are counted, not returned.
  std::optional<std::string> ask(const std::string& command,
                                 std::chrono::milliseconds timeout = 10s);
  int served() const { return served_; }

 private:
  explicit XPeer(std::unique_ptr<PythonPeer> peer) : peer_(std::move(peer)) {}

  std::unique_ptr<PythonPeer> peer_;
  int served_ = 0;
};

}  // namespace selvaro::testing

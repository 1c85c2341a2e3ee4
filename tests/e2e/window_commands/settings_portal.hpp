#pragma once

// settings_portal.py: a desktop settings portal on the session bus that a test starts, steers
// through its standard input, and stops with the object.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/python_peer.hpp"

namespace selvaro::testing {

using namespace std::chrono_literals;

class SettingsPortal {
 public:
  // Starts the portal with these arguments and waits until it owns its name.
  static std::unique_ptr<SettingsPortal> start(const std::vector<std::string>& arguments);

  // Sets color-scheme and waits until SettingChanged has gone out.
  bool change(int scheme);
  // Waits until the portal has printed this line (it prints "answered <method>" per read).
  bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = 10s) {
    return peer_->waitForLine(line, timeout);
  }

 private:
  explicit SettingsPortal(std::unique_ptr<PythonPeer> peer) : peer_(std::move(peer)) {}

  std::unique_ptr<PythonPeer> peer_;
};

}  // namespace selvaro::testing

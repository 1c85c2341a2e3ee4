#pragma once

// x_peer.py: another client of the test display (an XDND drag source, an XSETTINGS manager)
// that a test starts, steers line by line, and stops with the object.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace selvaro::testing {

using namespace std::chrono_literals;

class XPeer {
 public:
  // Starts the peer on $DISPLAY and waits until it is ready.
  static std::unique_ptr<XPeer> start();
  ~XPeer();
  XPeer(const XPeer&) = delete;
  XPeer& operator=(const XPeer&) = delete;

  // Sends one command and returns its answer line, or nullopt when none came in time. Lines
  // the peer prints for the selection requests it served are counted, not returned.
  std::optional<std::string> ask(const std::string& command,
                                 std::chrono::milliseconds timeout = 10s);
  int served() const { return served_; }

 private:
  XPeer() = default;
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;  // printed and not yet consumed
  int served_ = 0;
};

}  // namespace selvaro::testing

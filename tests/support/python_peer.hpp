#pragma once

// A test service written in Python (a D-Bus server, another X client), run under Debian's own
// /usr/bin/python3 (the one with python3-gi), talked to line by line over its standard input and
// output, and stopped with the object.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace selvaro::testing {

using namespace std::chrono_literals;

class PythonPeer {
 public:
  // Starts the script (a path below the source tree's tests/) and waits until it prints "ready".
  static std::unique_ptr<PythonPeer> start(const std::string& script,
                                           const std::vector<std::string>& arguments = {},
                                           std::chrono::milliseconds timeout = 10s);
  ~PythonPeer();
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  bool send(const std::string& line);
  // The next line printed, or nullopt when none came in time.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout = 10s);
  // Consumes lines until this one; false when it did not come in time.
  bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = 10s);

 private:
  PythonPeer() = default;

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;  // printed and not yet consumed
};

}  // namespace selvaro::testing

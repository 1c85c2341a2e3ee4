#pragma once

// The test's launcher (selvaro-activation-launcher): a Wayland window of its own and the
// activation tokens it asks the compositor for, driven over its standard input and output.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace selvaro::testing {

using namespace std::chrono_literals;

class LauncherProcess {
 public:
  // Starts the launcher and waits until its window is shown; nullptr when it did not come up.
  static std::unique_ptr<LauncherProcess> start(std::chrono::milliseconds timeout = 10s);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  // A fresh activation token from the compositor, or nullopt when none came.
  std::optional<std::string> token(std::chrono::milliseconds timeout = 10s);
  pid_t pid() const { return pid_; }

 private:
  LauncherProcess() = default;
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;
};

}  // namespace selvaro::testing

#pragma once

// settings_portal.py: a desktop settings portal on the session bus that a test starts, steers
// through its standard input, and stops with the object.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace selvaro::testing {

using namespace std::chrono_literals;

class SettingsPortal {
 public:
  // Starts the portal with these arguments and waits until it owns its name.
  static std::unique_ptr<SettingsPortal> start(const std::vector<std::string>& arguments);
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  // Sets color-scheme and waits until SettingChanged has gone out.
  bool change(int scheme);
  // Waits until the portal has printed this line (it prints "answered <method>" per read).
  bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = 10s);

 private:
  SettingsPortal() = default;

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;  // everything printed so far
};

}  // namespace selvaro::testing

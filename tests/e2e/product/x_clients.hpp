#pragma once

// The top-level windows the window manager lists (_NET_CLIENT_LIST), read from the X server
// with xprop as a dock or task switcher sees them.

#include <sys/types.h>

#include <string>
#include <vector>

namespace selvaro::testing {

struct XClient {
  std::string id;
  pid_t pid = -1;
  std::string instance;   // WM_CLASS, first part
  std::string klass;      // WM_CLASS, second part
  std::string startupId;  // _NET_STARTUP_ID: the launch it answers, when it says
};

// The managed windows of process `pid`.
std::vector<XClient> clientsOf(pid_t pid);

}  // namespace selvaro::testing

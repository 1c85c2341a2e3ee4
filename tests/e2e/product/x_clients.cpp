/*
 * Reads the window manager's list through the xprop command: one call gets the window ids from the
 * root window, then one call per id gets that window's properties as text, which regular
 * expressions take apart. When a command prints nothing, the result is an empty list and not an
 * error, so callers that expect a window poll.
 */
#include "e2e/product/x_clients.hpp"

#include <cstdio>
#include <regex>
#include <sstream>

namespace selvaro::testing {
namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace

std::vector<XClient> clientsOf(pid_t pid) {
  std::vector<XClient> found;
  const std::string list = run("xprop -root _NET_CLIENT_LIST 2>/dev/null");
  static const std::regex id("0x[0-9a-fA-F]+");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), id); it != std::sregex_iterator();
       ++it) {
    XClient client;
    client.id = it->str();
    const std::string props =
        run("xprop -id " + client.id + " _NET_WM_PID WM_CLASS _NET_STARTUP_ID 2>/dev/null");
    std::smatch m;
    static const std::regex pidLine(R"(_NET_WM_PID\(CARDINAL\) = (\d+))");
    static const std::regex classLine(R"re(WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)")re");
    static const std::regex startupLine(R"re(_NET_STARTUP_ID\(UTF8_STRING\) = "([^"]*)")re");
    // A property whose line does not match leaves its field at the default; pid then stays -1 and
    // equals no real process.
    if (std::regex_search(props, m, pidLine)) client.pid = static_cast<pid_t>(std::stol(m[1]));
    if (std::regex_search(props, m, classLine)) {
      client.instance = m[1];
      client.klass = m[2];
    }
    if (std::regex_search(props, m, startupLine)) client.startupId = m[1];
    if (client.pid == pid) found.push_back(client);
  }
  return found;
}

}  // namespace selvaro::testing

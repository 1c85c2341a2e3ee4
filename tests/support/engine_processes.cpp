#include "support/engine_processes.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace selvaro::testing {

std::vector<pid_t> engineProcesses(pid_t host, std::string_view command) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold spaces, so read after its closing bracket.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string_view comm = std::string_view(line).substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // An ended child stays a zombie until the engine reaps it.
    if (parent == host && state != 'Z' && comm.starts_with(command)) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

}  // namespace selvaro::testing

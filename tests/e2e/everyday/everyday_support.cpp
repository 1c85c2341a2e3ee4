#include "e2e/everyday/everyday_support.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace selvaro::testing {

const char* const kLedgerPage = R"(<!doctype html>
<html><head><title>ledger</title></head><body>
<p id="text">Open invoices: the quarterly ledger lists every invoice of the year.</p>
<a id="pdf" href="#invoice-7.pdf">Invoice 7</a>
<a id="second" href="/second">Second page</a>
<input id="field" type="text">
<script>
  window.marker = Math.random();
  sessionStorage.loads = String(Number(sessionStorage.loads || 0) + 1);
  window.resizes = 0;
  addEventListener('resize', () => { window.resizes += 1; });
  window.keys = [];
  window.claimed = [];
  addEventListener('keydown', (e) => {
    window.keys.push(e.key);
    if (window.claimed.includes(e.key)) e.preventDefault();
  });
</script>
</body></html>)";

nlohmann::json pollHost(HostProcess& host, const nlohmann::json& request,
                        const std::function<bool(const nlohmann::json&)>& done,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  nlohmann::json last;
  do {
    auto reply = host.request(request);
    if (!reply) return nlohmann::json();
    last = std::move(*reply);
    if (done(last)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return last;
}

std::vector<pid_t> webProcesses(pid_t host) {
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
    const std::string command = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == host && state != 'Z' && command.starts_with("WebKitWebProces")) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

bool killWebProcess(pid_t host) {
  const auto processes = webProcesses(host);
  for (pid_t pid : processes) ::kill(pid, SIGKILL);
  return !processes.empty();
}

}  // namespace selvaro::testing

/*
 * Gives the tests a page that records what happens to it, and helpers that poll the host and kill
 * its web processes from outside the page.
 */
#include "e2e/everyday/everyday_support.hpp"

#include <signal.h>

#include <thread>

#include "support/engine_processes.hpp"

namespace selvaro::testing {

// The count sits in sessionStorage, so it outlasts a reload: '1' at first, '2' after one. The
// window fields start afresh with each document, `claimed` included.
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

// Asks at least once, even with a zero timeout. On timeout the reply returned has not met `done`,
// so callers check it again.
nlohmann::json pollHost(HostProcess& host, const nlohmann::json& request,
                        const std::function<bool(const nlohmann::json&)>& done,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  nlohmann::json last;
  do {
    auto reply = host.request(request);
    // A failed request ends the polling at once, with a null value.
    if (!reply) return nlohmann::json();
    last = std::move(*reply);
    if (done(last)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return last;
}

bool killWebProcess(pid_t host) {
  const auto processes = engineProcesses(host, kWebProcess);
  // SIGKILL cannot be caught, so the process ends without any cleanup of its own.
  for (pid_t pid : processes) ::kill(pid, SIGKILL);
  return !processes.empty();
}

}  // namespace selvaro::testing

// Bridge round trips in the real web view against a raw baseline measured in the same run:
//   - small JSON invoke over the custom protocol   vs a raw fetch to an echo on the `ipc` scheme
//   - small JSON invoke over the fallback           vs a raw post on the `ipc` message channel
//     (a page whose content security policy blocks     answered by evaluating a script
//      the scheme)
//   - 1 MiB up (byte payload, small answer)         vs a raw fetch of 1 MiB to the scheme
//   - 1 MiB down (small payload, byte answer)       vs a raw fetch answered with 1 MiB
// Times are taken in the page with performance.now() around batches of awaited calls.
// Usage: bridge_webview_bench [small-batches] [large-batches]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/host_process.hpp"
#include "support/http_server.hpp"

namespace {

using namespace selvaro::testing;
using nlohmann::json;

struct Stats {
  double median = 0;
  double p99 = 0;
  double mean = 0;
};

Stats statsOf(std::vector<double> samples) {
  Stats s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.median = samples[samples.size() / 2];
  s.p99 = samples[std::min(samples.size() - 1, (samples.size() * 99 + 99) / 100 - 1)];
  for (double v : samples) s.mean += v;
  s.mean /= static_cast<double>(samples.size());
  return s;
}

std::unique_ptr<HostProcess> startHost(const std::string& url, const std::string& home,
                                       const std::string& binary) {
  auto host = HostProcess::start(HostOptions{url, home, {}, binary});
  if (!host || !host->waitLoaded()) {
    std::fprintf(stderr, "cannot start %s at %s\n%s\n", binary.c_str(), url.c_str(),
                 host ? host->stderrText().c_str() : "");
    std::exit(1);
  }
  return host;
}

// The page's clock ticks in whole milliseconds, so each sample is the mean time per call of a
// batch of `batch` sequential calls. Runs `call` (an async function body) `warmup` times untimed,
// then `samples` timed batches.
std::vector<double> measure(HostProcess& host, const std::string& setup, const std::string& call,
                            int warmup, int samples, int batch) {
  const std::string js =
      setup + "\nconst call = async () => { " + call + " };\n" + "for (let i = 0; i < " +
      std::to_string(warmup) + "; i++) await call();\n" + "const times = [];\n" +
      "for (let s = 0; s < " + std::to_string(samples) + "; s++) {\n" +
      "  const start = performance.now();\n" + "  for (let i = 0; i < " + std::to_string(batch) +
      "; i++) {\n" + "    if ((await call()) === undefined) throw new Error('no answer');\n" +
      "  }\n" + "  times.push((performance.now() - start) / " + std::to_string(batch) + ");\n" +
      "}\n" + "return times;";
  auto result = host.eval(js, std::chrono::minutes(10));
  if (!result || !result->is_array()) {
    std::fprintf(stderr, "measurement failed: %s\n%s\n",
                 result ? result->dump().c_str() : result.error().c_str(),
                 host.stderrText().c_str());
    std::exit(1);
  }
  return result->get<std::vector<double>>();
}

void row(const char* name, const Stats& bridge, const Stats& raw) {
  std::printf("%-34s %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f\n", name, bridge.median, bridge.p99,
              raw.median, raw.p99, bridge.median / raw.median, bridge.p99 / raw.p99);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRounds = 5;
  const int small = std::max(kRounds, argc > 1 ? std::atoi(argv[1]) : 200);  // batches
  const int large = std::max(kRounds, argc > 2 ? std::atoi(argv[2]) : 40);   // batches
  constexpr int kSmallBatch = 20;
  constexpr int kLargeBatch = 4;

  HttpServer server;
  const std::string page =
      "<!doctype html><html><head><title>bench</title></head><body>bench</body></html>";
  server.page("/", page);
  server.page("/csp", page, {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'"}});
  TempDir bridgeHome, fallbackHome, rawHome;

  auto bridge = startHost(server.url("/"), bridgeHome.path(), SELVARO_E2E_HOST);
  auto fallback = startHost(server.url("/csp"), fallbackHome.path(), SELVARO_E2E_HOST);
  auto raw = startHost(server.url("/"), rawHome.path(), BRIDGE_RAW_HOST);

  const std::string invoke = "return window.__BRIDGE_INTERNALS__.invoke";
  const std::string smallJson = "{ a: 1, text: 'small', list: [1, 2, 3] }";
  const std::string mib = "window.__mib = new Uint8Array(1 << 20).map((_, i) => i & 255);";

  const std::string rawSmallFetch =
      "return fetch('ipc://localhost/echo', { method: 'POST', headers: { 'Content-Type': "
      "'application/json' }, body: JSON.stringify(" +
      smallJson + ") }).then((r) => r.json());";
  const std::string rawSmallPost =
      "return new Promise((resolve) => { window.__rawAnswer = (t) => resolve(JSON.parse(t)); "
      "window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(" +
      smallJson + ")); });";
  const std::string rawUpFetch =
      "return fetch('ipc://localhost/count', { method: 'POST', body: window.__mib })"
      ".then((r) => r.json());";
  const std::string rawDownFetch =
      "return fetch('ipc://localhost/bytes/1048576', { method: 'POST' })"
      ".then((r) => r.arrayBuffer());";

  // Bridge and raw alternate in rounds, so drift on a busy machine hits both sides alike.
  std::vector<double> protocol, rawProtocol, viaFallback, rawChannel, up, rawUp, down, rawDown;
  auto add = [](std::vector<double>& to, std::vector<double> samples) {
    to.insert(to.end(), samples.begin(), samples.end());
  };
  for (int round = 0; round < kRounds; ++round) {
    const int warm = round == 0 ? 50 : 5;
    const int warmLarge = round == 0 ? 3 : 1;
    add(protocol, measure(*bridge, "", invoke + "('plugin:test|echo', " + smallJson + ");", warm,
                          small / kRounds, kSmallBatch));
    add(rawProtocol, measure(*raw, "", rawSmallFetch, warm, small / kRounds, kSmallBatch));
    add(viaFallback, measure(*fallback, "", invoke + "('plugin:test|echo', " + smallJson + ");",
                             warm, small / kRounds, kSmallBatch));
    add(rawChannel, measure(*raw, "", rawSmallPost, warm, small / kRounds, kSmallBatch));
    add(up, measure(*bridge, mib, invoke + "('plugin:test|byte_count', window.__mib);", warmLarge,
                    large / kRounds, kLargeBatch));
    add(rawUp, measure(*raw, mib, rawUpFetch, warmLarge, large / kRounds, kLargeBatch));
    add(down, measure(*bridge, "", invoke + "('plugin:test|make_bytes', { size: 1 << 20 });",
                      warmLarge, large / kRounds, kLargeBatch));
    add(rawDown, measure(*raw, "", rawDownFetch, warmLarge, large / kRounds, kLargeBatch));
  }

  std::printf(
      "bridge round trips in the web view, milliseconds per call; each sample is the mean of a\n"
      "batch (%d batches of %d small calls, %d batches of %d large calls, in %d alternating\n"
      "rounds); x = bridge / raw\n",
      small / kRounds * kRounds, kSmallBatch, large / kRounds * kRounds, kLargeBatch, kRounds);
  std::printf("%-34s %9s %9s %9s %9s %7s %7s\n", "case", "median", "p99", "raw med", "raw p99",
              "x med", "x p99");
  row("small JSON, custom protocol", statsOf(protocol), statsOf(rawProtocol));
  row("small JSON, fallback message", statsOf(viaFallback), statsOf(rawChannel));
  row("1 MiB up (bytes), custom protocol", statsOf(up), statsOf(rawUp));
  row("1 MiB down (bytes), custom protocol", statsOf(down), statsOf(rawDown));
  return 0;
}

// Start-up: process start to the web view's first finished load, and the resident memory of
// the program's own process once loaded, each against the raw GTK + WebKitGTK baseline in the
// same run. Run under a display (scripts/bench does xvfb-run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.hpp"
#include "support/http_server.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Sample {
  double startupMs;
  double rssKiB;
};

// Keyed by the name passed to startup(), which adds one entry per run; main reads it back with the
// same strings, "baseline" and "program".
std::map<std::string, std::vector<Sample>> samples;

// Finds the VmRSS line in the process's /proc status and parses the number after its six-character
// prefix: "VmRSS:   51200 kB" gives 51200, as stod skips the leading blanks and stops at the unit.
// Gives 0 when the file can't be opened or has no such line, so call it while the process is still
// running.
double rssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  }
  return 0;
}

selvaro::testing::HttpServer& server() {
  static selvaro::testing::HttpServer s;
  // The static's initialiser adds the page on the first call only, so both programs load the same
  // page from one server.
  static bool once = [] {
    s.page("/", "<!doctype html><title>login</title><h1>Sign in</h1><p>Bench page.</p>");
    return true;
  }();
  (void)once;
  return s;
}

Sample runBaseline() {
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, so its "loaded" line is what ends the timing.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string binary = SELVARO_BASELINE_BIN, url = server().url("/");
  char* argv[] = {binary.data(), url.data(), nullptr};
  pid_t pid;
  const auto start = Clock::now();
  posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that exits without printing gives end of file;
  // otherwise the read would block forever.
  close(out[1]);
  char buffer[64];
  (void)!read(out[0], buffer, sizeof buffer);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The time is already taken, so this pause lets memory settle without counting towards start-up.
  std::this_thread::sleep_for(500ms);
  const double rss = rssKiB(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  return {ms, rss};
}

Sample runProgram() {
  // Declared before the host, so the directory is destroyed after it.
  selvaro::testing::TempDir home;
  const auto start = Clock::now();
  auto host = selvaro::testing::HostProcess::start(
      {.url = server().url("/"), .home = home.path(), .extraEnv = {}, .binary = SELVARO_E2E_HOST});
  host->waitLoaded(60s);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::this_thread::sleep_for(500ms);
  const double rss = rssKiB(host->pid());
  host->closeWindow();
  host->wait(20s);
  return {ms, rss};
}

void startup(benchmark::State& state, Sample (*run)(), const char* name) {
  for (auto _ : state) {
    const Sample s = run();
    samples[name].push_back(s);
    // Manual time is in seconds: a 420 ms start is reported as 0.42.
    state.SetIterationTime(s.startupMs / 1000.0);
    state.counters["rss_KiB"] = s.rssKiB;
  }
}

// Sorts its own copy, leaving the caller's order alone. Five values 410, 395, 500, 402, 398 give
// index 2 of the sorted list, 402; an even count gives the upper of the middle two.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Alternate baseline and program so drift on the machine affects both alike.
BENCHMARK_CAPTURE(startup, baseline_gtk_webkit, &runBaseline, "baseline")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startup, selvaro_desktop, &runProgram, "program")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Must run after the benchmarks, which fill the samples.
  auto pick = [](const std::string& name, auto field) {
    std::vector<double> v;
    for (const auto& s : samples[name]) v.push_back(field(s));
    return median(v);
  };
  const double baseMs = pick("baseline", [](const Sample& s) { return s.startupMs; });
  const double progMs = pick("program", [](const Sample& s) { return s.startupMs; });
  const double baseRss = pick("baseline", [](const Sample& s) { return s.rssKiB; });
  const double progRss = pick("program", [](const Sample& s) { return s.rssKiB; });
  std::printf("\nstart-up to first load (median): program %.0f ms, baseline %.0f ms, ratio %.2f\n",
              progMs, baseMs, progMs / baseMs);
  std::printf("resident memory (median): program %.0f KiB, baseline %.0f KiB, ratio %.2f\n",
              progRss, baseRss, progRss / baseRss);
  benchmark::Shutdown();
  return 0;
}

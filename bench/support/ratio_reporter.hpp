#pragma once

// The console table, then every benchmark as a multiple of one baseline measured in the same
// run, so figures compare across machines of different speed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace selvaro::bench {

class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  // `baseline` names the benchmark the others are divided by; `what` says what it is.
  RatioReporter(std::string baseline, std::string what)
      : baseline_(std::move(baseline)), what_(std::move(what)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      // With repetitions the median stands for the benchmark; otherwise the one run does.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedCPUTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double base = times_[baseline_];
    if (base <= 0) return;
    for (const auto& [name, time] : times_) {
      std::printf("%-22s %8.1f ns  %5.2fx %s\n", name.c_str(), time, time / base, what_.c_str());
    }
  }

 private:
  std::string baseline_;
  std::string what_;
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

// The usual benchmark main, reporting ratios against `baseline`.
inline int runWithRatios(int argc, char** argv, std::string baseline, std::string what) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(baseline), std::move(what));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace selvaro::bench

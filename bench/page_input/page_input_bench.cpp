// Reading large page input: the JSON library's ordered parse against the bridge's page reader,
// on a ~1 MiB object of many short members and a ~1 MiB array of numbers, and refusing a ~1 MiB
// host-channel text (without a key, and with a wrong key sent first) by parsing it whole against
// skimming its head. Inputs are built once at start-up. Every time is printed as a multiple of a
// baseline measured in the same run, a bare parse of the object text that builds nothing, and
// each old way as a multiple of its replacement.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/page_json.hpp"
#include "support/allocation_counter.hpp"

namespace {

using namespace selvaro;
using bridge::Json;

// Enough members of "k12345":123 to make about 1 MiB; the ordered map's linear member search
// makes the library's parse of this quadratic.
constexpr int kMembers = 80'000;
constexpr std::size_t kArrayBytes = std::size_t{1} << 20;
constexpr std::string_view kWrongKey = "NotTheKeyNotTheKey42";

struct Inputs {
  std::string object;
  std::string array;
  std::size_t arrayElements = 0;
  std::string keylessText;
  std::string wrongKeyText;
};

Inputs buildInputs() {
  Inputs in;
  in.object.reserve(std::size_t{13} * kMembers + 2);
  in.object += '{';
  char member[32];
  for (int i = 0; i < kMembers; ++i) {
    const int n =
        std::snprintf(member, sizeof member, "%s\"k%05d\":%d", i == 0 ? "" : ",", i, i % 1000);
    in.object.append(member, static_cast<std::size_t>(n));
  }
  in.object += '}';

  in.array.reserve(kArrayBytes + 8);
  in.array += '[';
  for (int i = 0; in.array.size() < kArrayBytes; ++i) {
    if (i != 0) in.array += ',';
    in.array += std::to_string(i % 1000);
    ++in.arrayElements;
  }
  in.array += ']';

  in.keylessText =
      R"({"cmd":"plugin:test|echo","callback":1,"error":2,"payload":)" + in.object + "}";
  in.wrongKeyText = R"({"__BRIDGE_INVOKE_KEY__":")" + std::string(kWrongKey) +
                    R"(","cmd":"plugin:test|echo","callback":1,"error":2,)"
                    R"("options":{"headers":{}},"payload":)" +
                    in.object + "}";
  return in;
}

const Inputs& inputs() {
  static const Inputs built = buildInputs();
  return built;
}

void reportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs/run"] =
      benchmark::Counter(static_cast<double>(selvaro::bench::allocationCount() - before) /
                         static_cast<double>(state.iterations()));
}

// Baseline: the JSON library reading the object text and building nothing.
void BM_BareParseBaseline(benchmark::State& state) {
  const std::string& text = inputs().object;
  const auto before = selvaro::bench::allocationCount();
  bool ok = true;
  for (auto _ : state) {
    const bool accepted = Json::accept(text);
    ok = ok && accepted;
    benchmark::DoNotOptimize(accepted);
  }
  reportAllocations(state, before);
  if (!ok) state.SkipWithError("the object text was not accepted");
}

// The library's own ordered parse; `members` is what the top level must hold.
void libraryParse(benchmark::State& state, const std::string& text, std::size_t members) {
  const auto before = selvaro::bench::allocationCount();
  bool ok = true;
  for (auto _ : state) {
    Json value = Json::parse(text);
    ok = ok && value.size() == members;
    benchmark::DoNotOptimize(value);
  }
  reportAllocations(state, before);
  if (!ok) state.SkipWithError("the parse built the wrong value");
}

void pageParse(benchmark::State& state, const std::string& text, std::size_t members) {
  const auto before = selvaro::bench::allocationCount();
  bool ok = true;
  for (auto _ : state) {
    auto value = bridge::parsePageJson(text);
    ok = ok && value && value->size() == members;
    benchmark::DoNotOptimize(value);
  }
  reportAllocations(state, before);
  if (!ok) state.SkipWithError("the page reader built the wrong value");
}

// `key` is what the skim must find: nothing for the keyless text, the wrong key otherwise.
void skim(benchmark::State& state, const std::string& text, bridge::FallbackHead::Key key) {
  const auto before = selvaro::bench::allocationCount();
  bool ok = true;
  for (auto _ : state) {
    auto head = bridge::skimFallbackHead(text);
    ok = ok && head.key == key && head.callback == 1u && head.error == 2u && !head.syntaxError &&
         (key != bridge::FallbackHead::Key::Text || head.invokeKey == kWrongKey);
    benchmark::DoNotOptimize(head);
  }
  reportAllocations(state, before);
  if (!ok) state.SkipWithError("the skim read the head wrong");
}

void BM_ObjectJsonParse(benchmark::State& state) {
  libraryParse(state, inputs().object, kMembers);
}
void BM_ObjectPageJson(benchmark::State& state) {
  pageParse(state, inputs().object, kMembers);
}

void BM_ArrayJsonParse(benchmark::State& state) {
  libraryParse(state, inputs().array, inputs().arrayElements);
}
void BM_ArrayPageJson(benchmark::State& state) {
  pageParse(state, inputs().array, inputs().arrayElements);
}

// A text without a key used to be refused only after the whole message had been parsed.
void BM_KeylessJsonParse(benchmark::State& state) {
  libraryParse(state, inputs().keylessText, 4);
}
void BM_KeylessSkim(benchmark::State& state) {
  skim(state, inputs().keylessText, bridge::FallbackHead::Key::Absent);
}

// The send script's form, key first: the skim is done before the payload starts.
void BM_WrongKeyJsonParse(benchmark::State& state) {
  libraryParse(state, inputs().wrongKeyText, 6);
}
void BM_WrongKeySkim(benchmark::State& state) {
  skim(state, inputs().wrongKeyText, bridge::FallbackHead::Key::Text);
}

// One run of the quadratic parse takes seconds, over a minute unoptimised; one shows it. The
// rest are short, so their median of three stands against a busy machine.
void quick(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}
void once(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK(BM_BareParseBaseline)->Apply(quick);
BENCHMARK(BM_ObjectJsonParse)->Apply(once);
BENCHMARK(BM_ObjectPageJson)->Apply(quick);
BENCHMARK(BM_ArrayJsonParse)->Apply(quick);
BENCHMARK(BM_ArrayPageJson)->Apply(quick);
BENCHMARK(BM_KeylessJsonParse)->Apply(once);
BENCHMARK(BM_KeylessSkim)->Apply(quick);
BENCHMARK(BM_WrongKeyJsonParse)->Apply(once);
BENCHMARK(BM_WrongKeySkim)->Apply(quick)->Unit(benchmark::kMicrosecond);

// The console table, then every benchmark against the baseline and each old way against its
// replacement. Times are kept in milliseconds whatever unit a benchmark is shown in.
class PairedRatioReporter final : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string before;
    std::string after;
  };

  PairedRatioReporter(std::string baseline, std::vector<Pair> pairs)
      : baseline_(std::move(baseline)), pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // Keyed by function name, so a fixed iteration count does not change the name.
      const std::string& name = run.run_name.function_name;
      const double ms =
          run.GetAdjustedCPUTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = ms;
        medians_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
        times_[name] = ms;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double base = times_[baseline_];
    if (base <= 0) return;
    for (const auto& [name, time] : times_) {
      std::printf("%-22s %14.6f ms  %9.4gx bare parse\n", name.c_str(), time, time / base);
    }
    for (const auto& [before, after] : pairs_) {
      const auto b = times_.find(before);
      const auto a = times_.find(after);
      if (b == times_.end() || a == times_.end() || a->second <= 0) continue;
      std::printf("%-22s %9.4gx of %s\n", before.c_str(), b->second / a->second, after.c_str());
    }
  }

 private:
  std::string baseline_;
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Inputs& in = inputs();
  benchmark::AddCustomContext("object bytes", std::to_string(in.object.size()));
  benchmark::AddCustomContext("object members", std::to_string(kMembers));
  benchmark::AddCustomContext("array bytes", std::to_string(in.array.size()));
  benchmark::AddCustomContext("keyless text bytes", std::to_string(in.keylessText.size()));
  benchmark::AddCustomContext("wrong-key text bytes", std::to_string(in.wrongKeyText.size()));
  PairedRatioReporter reporter("BM_BareParseBaseline",
                               {{"BM_ObjectJsonParse", "BM_ObjectPageJson"},
                                {"BM_ArrayJsonParse", "BM_ArrayPageJson"},
                                {"BM_KeylessJsonParse", "BM_KeylessSkim"},
                                {"BM_WrongKeyJsonParse", "BM_WrongKeySkim"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

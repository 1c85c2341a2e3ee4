// One access decision of the program's compiled-in rules, allowed and refused, with heap
// allocations per decision counted by a replaced global operator new. Ratios are printed
// against a baseline measured in the same run: one lookup of the same key in an ordered map
// of the allow-list's keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "app/program_access.hpp"
#include "bridge/access_rules.hpp"
#include "support/allocation_counter.hpp"
#include "support/ratio_reporter.hpp"

namespace {

using namespace selvaro;

constexpr std::string_view kAllowed = "plugin:window|minimize";
constexpr std::string_view kUnlisted = "plugin:window|set_size";

const shell::Label kMain{"main"};

std::shared_ptr<bridge::AccessRules> rules() {
  static const auto built = *app::programAccessRules();
  return built;
}

// Counts what the measured statement itself allocates, not the benchmark loop around it.
template <class F>
std::uint64_t allocationsOf(F&& statement) {
  const auto before = selvaro::bench::allocationCount();
  statement();
  return selvaro::bench::allocationCount() - before;
}

void reportAllocations(benchmark::State& state, std::uint64_t allocated) {
  state.counters["allocs/decision"] =
      benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(state.iterations()));
}

// Baseline: the least any allow-list decision does, one ordered-map lookup of the key.
void BM_MapLookupBaseline(benchmark::State& state) {
  std::map<std::string, int, std::less<>> keys;
  for (const auto& [key, grants] : rules()->rules().allowList) keys.emplace(key, 0);
  std::uint64_t allocated = 0;
  for (auto _ : state) {
    allocated += allocationsOf([&] {
      auto found = keys.find(kAllowed);
      benchmark::DoNotOptimize(found);
    });
  }
  reportAllocations(state, allocated);
}

// One decision; `refused` says what the answer must be.
void decide(benchmark::State& state, std::string_view key, const bridge::CallOrigin& origin,
            bool refused) {
  auto access = rules();
  const bridge::CallSite site{key, kMain, kMain, origin};
  std::uint64_t allocated = 0;
  bool expected = true;
  for (auto _ : state) {
    allocated += allocationsOf([&] {
      auto grants = access->resolve(site);
      expected = expected && grants.has_value() != refused;
      benchmark::DoNotOptimize(grants);
    });
  }
  reportAllocations(state, allocated);
  if (!expected) state.SkipWithError("unexpected decision");
  if (refused && allocated != 0) state.SkipWithError("a refusal allocated");
}

void BM_AllowedDecision(benchmark::State& state) {
  decide(state, kAllowed, bridge::CallOrigin::local(), false);
}

// Not in the allow-list: one failed lookup in each list.
void BM_RefusedUnlisted(benchmark::State& state) {
  decide(state, kUnlisted, bridge::CallOrigin::local(), true);
}

// In the allow-list, but no grant for a remote page.
void BM_RefusedRemote(benchmark::State& state) {
  decide(state, kAllowed,
         bridge::CallOrigin::remote(*shell::parseAbsoluteUrl("https://elsewhere.example/")), true);
}

BENCHMARK(BM_MapLookupBaseline);
BENCHMARK(BM_AllowedDecision);
BENCHMARK(BM_RefusedUnlisted);
BENCHMARK(BM_RefusedRemote);

}  // namespace

int main(int argc, char** argv) {
  return selvaro::bench::runWithRatios(argc, argv, "BM_MapLookupBaseline", "map lookup baseline");
}

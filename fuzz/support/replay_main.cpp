// Runs every fuzz target over its committed corpus (fuzz/corpus/<target>/) and every input a
// fuzzing run found a fault with (fuzz/regressions/<target>/), so the normal build keeps them
// all passing. A broken property ends the process with its reason after the input's name.
// Then, for the targets on the shared host, each input is run on a new host and again after
// another input: a reset host must answer it the same, or inputs could reach one another.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/fuzz_host.hpp"
#include "support/fuzz_target.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::ranges::sort(files);
  return files;
}

std::vector<std::uint8_t> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folder names under `root` that name no registered target: a renamed target would leave its
// inputs unreplayed.
std::vector<std::string> strayFolders(const fs::path& root, const std::set<std::string>& names) {
  std::vector<std::string> stray;
  if (!fs::is_directory(root)) return stray;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory() && !names.contains(entry.path().filename().string())) {
      stray.push_back(entry.path().string());
    }
  }
  return stray;
}

void run(const selvaro::fuzz::Target& target, const fs::path& file) {
  // Said first, so a run that ends inside the target names its input.
  std::fprintf(stderr, "replay: %.*s %s\n", static_cast<int>(target.name.size()),
               target.name.data(), file.c_str());
  const auto bytes = readAll(file);
  target.run(bytes.data(), bytes.size());
}

// The first line where two transcripts differ, as "<one> | <other>".
std::string firstDifference(std::string_view one, std::string_view other) {
  while (!one.empty() || !other.empty()) {
    const auto a = one.substr(0, one.find('\n'));
    const auto b = other.substr(0, other.find('\n'));
    if (a != b) return std::string(a) + " | " + std::string(b);
    one.remove_prefix(std::min(one.size(), a.size() + 1));
    other.remove_prefix(std::min(other.size(), b.size() + 1));
  }
  return {};
}

// Each input on a new host, then after the input before it on the reset host. The count of
// inputs whose transcripts differ; none for a target that does not run on the shared host.
int checkReset(const selvaro::fuzz::Target& target, const std::vector<fs::path>& inputs) {
  int failures = 0;
  selvaro::fuzz::keepTranscripts(true);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const fs::path& before = inputs[(i + inputs.size() - 1) % inputs.size()];
    selvaro::fuzz::discardHost();
    run(target, inputs[i]);
    const auto alone = selvaro::fuzz::takeLastTranscript();
    if (!alone) break;
    run(target, before);
    run(target, inputs[i]);
    const auto after = selvaro::fuzz::takeLastTranscript();
    if (after != alone) {
      std::fprintf(stderr, "replay: %s answers otherwise after %s than on a new host: %s\n",
                   inputs[i].c_str(), before.c_str(),
                   firstDifference(*alone, after.value_or("")).c_str());
      ++failures;
    }
  }
  selvaro::fuzz::keepTranscripts(false);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fuzz folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const auto targets = selvaro::fuzz::registeredTargets();
  std::set<std::string> names;
  int failures = 0;
  for (const auto& target : targets) {
    if (!names.insert(std::string(target.name)).second) {
      std::fprintf(stderr, "replay: target %s is registered twice\n", target.name.data());
      ++failures;
    }
  }
  for (const fs::path& folder : {root / "corpus", root / "regressions"}) {
    for (const auto& stray : strayFolders(folder, names)) {
      std::fprintf(stderr, "replay: %s names no fuzz target\n", stray.c_str());
      ++failures;
    }
  }

  std::size_t total = 0;
  const auto started = std::chrono::steady_clock::now();
  for (const auto& target : targets) {
    const std::string name(target.name);
    const auto corpus = inputsIn(root / "corpus" / name);
    const auto regressions = inputsIn(root / "regressions" / name);
    if (corpus.empty()) {
      std::fprintf(stderr, "replay: %s has no seed in %s\n", name.c_str(),
                   (root / "corpus" / name).c_str());
      ++failures;
    }
    std::vector<fs::path> inputs = corpus;
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());
    for (const auto& file : inputs) run(target, file);
    failures += checkReset(target, inputs);
    std::printf("replay: %-22s %3zu seeds, %3zu regressions\n", name.c_str(), corpus.size(),
                regressions.size());
    total += corpus.size() + regressions.size();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::printf("replay: %zu inputs over %zu targets in %lld ms\n", total, targets.size(),
              static_cast<long long>(took.count()));
  return failures == 0 ? 0 : 1;
}

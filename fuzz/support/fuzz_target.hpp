#pragma once

// One fuzz target is one function of the page's bytes, written once and built twice: as the
// entry point of its own libFuzzer executable (SELVARO_FUZZ_ENGINE), and as an entry in the
// replay program's registry, which runs it over its committed corpus and its regression inputs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace selvaro::fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the name of its corpus and regression folders
  TargetFunction run;
};

// The replay program's registry, filled before main by SELVARO_FUZZ_TARGET.
bool registerTarget(Target target);
std::span<const Target> registeredTargets();

// A property of the input's handling that must hold; a broken one ends the process with the
// reason, which the fuzzer records as a crash and the replay as a failure.
void require(bool holds, std::string_view what);
void require(bool holds, std::string_view what, std::string_view detail);

// Reads a fuzz input front to back; what runs out reads as empty or zero.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : text_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  std::uint8_t byte();
  // Up to the next `separator` (dropped), or the rest.
  std::string_view until(char separator);
  std::string_view rest();

 private:
  std::string_view text_;
};

}  // namespace selvaro::fuzz

#define SELVARO_FUZZ_CONCAT_(a, b) a##b
#define SELVARO_FUZZ_CONCAT(a, b) SELVARO_FUZZ_CONCAT_(a, b)

#ifdef SELVARO_FUZZ_ENGINE
#define SELVARO_FUZZ_TARGET(name)                                                       \
  static int SELVARO_FUZZ_CONCAT(selvaroFuzz_, name)(const std::uint8_t*, std::size_t); \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {   \
    return SELVARO_FUZZ_CONCAT(selvaroFuzz_, name)(data, size);                         \
  }                                                                                     \
  static int SELVARO_FUZZ_CONCAT(selvaroFuzz_, name)(const std::uint8_t* data, std::size_t size)
#else
#define SELVARO_FUZZ_TARGET(name)                                                         \
  static int SELVARO_FUZZ_CONCAT(selvaroFuzz_, name)(const std::uint8_t*, std::size_t);   \
  [[maybe_unused]] static const bool SELVARO_FUZZ_CONCAT(selvaroFuzzRegistered_, name) =  \
      ::selvaro::fuzz::registerTarget({#name, &SELVARO_FUZZ_CONCAT(selvaroFuzz_, name)}); \
  static int SELVARO_FUZZ_CONCAT(selvaroFuzz_, name)(const std::uint8_t* data, std::size_t size)
#endif

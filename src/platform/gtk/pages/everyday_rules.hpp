#pragma once

// Decisions behind the window's everyday behaviour that need no desktop to be made: when to try
// a page again, when a crashing page stops being reloaded, and which dictionaries check the
// user's spelling.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro::platform::gtk {

// How long the offline page waits before its next try: a few seconds at first, doubling up to
// a minute, so a long outage does not keep the machine busy.
std::chrono::seconds retryDelay(int failedTries);

// The web content process's recent crashes. A page that keeps crashing is not reloaded in a loop.
class CrashHistory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // Notes a crash at `now`; true while the page may be reloaded, false from the third crash
  // within a minute on.
  bool recordAndMayReload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

// Why a page could not be loaded, in the few kinds a user can act on; the program's own page
// words each one.
enum class LoadProblem { Refused, NotFound, Unreachable, TimedOut, Insecure, Other };
std::string_view problemCode(LoadProblem problem);

// The locale settings that name the user's languages, as the environment gives them.
struct LocaleEnvironment {
  std::string language;    // LANGUAGE: a colon-separated list of preferences
  std::string lcAll;       // LC_ALL
  std::string lcMessages;  // LC_MESSAGES
  std::string lang;        // LANG
};

// The user's languages in order of preference: the LANGUAGE list, else the messages locale
// (LC_ALL, then LC_MESSAGES, then LANG), without codeset or modifier; none for "C" and "POSIX".
std::vector<std::string> localeLanguages(const LocaleEnvironment& env);

// The installed dictionaries that check those languages, in the same order and once each: the
// exact one ("nl_BE"), else the language's own ("nl"), else the language's main country
// ("de_DE", "en_US"), else any of that language. No language at all means English.
std::vector<std::string> chooseDictionaries(const std::vector<std::string>& languages,
                                            const std::vector<std::string>& installed);

}  // namespace selvaro::platform::gtk

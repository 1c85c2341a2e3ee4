// When to try a page again, when a crashing page stops being reloaded, which dictionaries check
// the user's spelling.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/gtk/pages/everyday_rules.hpp"

namespace selvaro::platform::gtk {
namespace {

using namespace std::chrono_literals;

// Runs three groups of rules over tables of inputs: how long to wait before a page is tried again,
// whether a crashed page may be reloaded, and which languages and spelling dictionaries follow
// from the locale settings. Crash times are passed in, so nothing here sleeps or reads a clock. A
// crash history keeps state between calls, so the order of its calls matters; the other rules are
// checked as plain input to output. Language lists have the same shape in the last two groups,
// most wanted first.
TEST(RetryDelay, StartsAtAFewSecondsAndDoublesUpToAMinute) {
  // The delay is 3s doubled once per try: try 4 gives 3 x 16 = 48s, and try 5 would give 96s but
  // is cut to 60s. Try 1000 needs the cap to hold without working out a doubling that overflows.
  const std::vector<std::pair<int, std::chrono::seconds>> cases{
      {0, 3s}, {1, 6s}, {2, 12s}, {3, 24s}, {4, 48s}, {5, 60s}, {6, 60s}, {1000, 60s}};
  for (const auto& [tries, delay] : cases) EXPECT_EQ(retryDelay(tries), delay) << tries;
}

TEST(CrashHistory, TheThirdCrashWithinAMinuteStopsTheReloading) {
  CrashHistory history;
  const auto start = CrashHistory::Clock::time_point{} + 1h;
  EXPECT_TRUE(history.recordAndMayReload(start));
  EXPECT_TRUE(history.recordAndMayReload(start + 20s));
  // Crashes at 0s, 20s and 59s make three within 60s. The refused crash has to be recorded too: at
  // 70s the first one has aged out, and only 20s, 59s and 70s together still make three.
  EXPECT_FALSE(history.recordAndMayReload(start + 59s));
  // Still crashing right after: still not reloaded.
  EXPECT_FALSE(history.recordAndMayReload(start + 70s));
}

TEST(CrashHistory, CrashesFurtherApartThanAMinuteKeepBeingReloaded) {
  CrashHistory history;
  const auto start = CrashHistory::Clock::time_point{} + 1h;
  for (int i = 0; i < 10; ++i) {
    // At 31s apart the crash two places back is 62s old, so no minute ever holds three.
    EXPECT_TRUE(history.recordAndMayReload(start + i * 31s)) << i;
  }
  // Exactly a minute after the first of three is outside the minute.
  CrashHistory edge;
  EXPECT_TRUE(edge.recordAndMayReload(start));
  EXPECT_TRUE(edge.recordAndMayReload(start + 30s));
  EXPECT_TRUE(edge.recordAndMayReload(start + 60s));
}

TEST(LocaleLanguages, TheLanguageListElseTheMessagesLocale) {
  struct Case {
    LocaleEnvironment env;
    std::vector<std::string> languages;
  };
  // The first variable that is set decides, in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
  // Encoding and modifier are cut off, and empty or repeated entries dropped, so
  // "fr_BE.UTF-8@euro::fr:fr_BE" gives fr_BE and fr. LC_ALL set to C.UTF-8 gives an empty list
  // rather than falling through to LANG.
  const std::vector<Case> cases{
      {{.language = "nl_BE:fr_BE:en", .lcAll = "", .lcMessages = "", .lang = "de_DE.UTF-8"},
       {"nl_BE", "fr_BE", "en"}},
      {{.language = "fr_BE.UTF-8@euro::fr:fr_BE", .lcAll = "", .lcMessages = "", .lang = ""},
       {"fr_BE", "fr"}},
      {{.language = "", .lcAll = "de_BE.UTF-8", .lcMessages = "nl_BE.UTF-8", .lang = "en_US"},
       {"de_BE"}},
      {{.language = "", .lcAll = "", .lcMessages = "nl_BE.UTF-8", .lang = "en_US.UTF-8"},
       {"nl_BE"}},
      {{.language = "", .lcAll = "", .lcMessages = "", .lang = "fr_BE.UTF-8"}, {"fr_BE"}},
      // A list of nothing but "C" says nothing: the locale decides.
      {{.language = "C", .lcAll = "", .lcMessages = "", .lang = "nl_BE.UTF-8"}, {"nl_BE"}},
      {{.language = "", .lcAll = "C.UTF-8", .lcMessages = "", .lang = "nl_BE.UTF-8"}, {}},
      {{.language = "", .lcAll = "", .lcMessages = "", .lang = "POSIX"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localeLanguages(c.env), c.languages)
        << "LANGUAGE=" << c.env.language << " LC_ALL=" << c.env.lcAll
        << " LC_MESSAGES=" << c.env.lcMessages << " LANG=" << c.env.lang;
  }
}

TEST(ChooseDictionaries, ExactThenLanguageThenItsMainCountryThenAny) {
  // What Debian's Dutch, French, German and English dictionaries install.
  const std::vector<std::string> debian{"de_BE", "de_DE", "de_LU", "en_US", "fr",   "fr_BE",
                                        "fr_CA", "fr_FR", "nl",    "nl_BE", "nl_NL"};
  struct Case {
    std::vector<std::string> languages;
    std::vector<std::string> installed;
    std::vector<std::string> chosen;
  };
  // Each language is settled on its own, in order: de_AT finds neither itself nor a plain "de" and
  // lands on de_DE. A dictionary is chosen once, so en_GB and en give a single en_US, and it_IT
  // adds nothing. No languages at all means en_US, if anything is installed.
  const std::vector<Case> cases{
      {{"nl_BE", "fr_BE", "de_BE", "en"}, debian, {"nl_BE", "fr_BE", "de_BE", "en_US"}},
      {{"nl_SR"}, debian, {"nl"}},
      {{"de_AT"}, debian, {"de_DE"}},
      {{"de"}, debian, {"de_DE"}},
      {{"en_GB", "en"}, debian, {"en_US"}},
      {{"fr_BE", "fr", "fr_BE"}, debian, {"fr_BE", "fr"}},
      {{"it_IT", "nl_BE"}, debian, {"nl_BE"}},
      {{"en"}, {"en_AU", "en_GB"}, {"en_AU"}},
      {{}, debian, {"en_US"}},
      {{"nl_BE"}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseDictionaries(c.languages, c.installed), c.chosen)
        << testing::PrintToString(c.languages) << " from " << testing::PrintToString(c.installed);
  }
}

}  // namespace
}  // namespace selvaro::platform::gtk

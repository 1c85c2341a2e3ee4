/*
 * Holds the decisions behind page loading and spell checking as plain calculations, with no GTK or
 * WebKit calls: how long to wait before a retry, whether a crashed page may reload, the text code
 * of a load problem, and which dictionaries to use. Locale settings become an ordered list of
 * languages, which is then matched against the installed dictionaries. Only the crash history
 * keeps state between calls.
 */
#include "platform/gtk/pages/everyday_rules.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace selvaro::platform::gtk {
namespace {

// "nl_BE.UTF-8@euro" → "nl_BE"; "fr-BE" → "fr_BE".
std::string bareLocale(std::string_view name) {
  std::string bare(name.substr(0, name.find_first_of(".@")));
  std::ranges::replace(bare, '-', '_');
  return bare;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, so the cast protects bytes above 127 where char is
  // signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool installedHas(const std::vector<std::string>& installed, const std::string& tag) {
  return std::ranges::find(installed, tag) != installed.end();
}

// Goes from exact to loose: with only "de_CH" and "de_LU" installed, "de_AT" misses itself, "de"
// and "de_DE", then gets "de_CH". Tags must be spelled with an underscore to match.
std::optional<std::string> dictionaryFor(const std::string& wanted,
                                         const std::vector<std::string>& installed) {
  if (installedHas(installed, wanted)) return wanted;
  std::string language = wanted.substr(0, wanted.find('_'));
  if (installedHas(installed, language)) return language;
  // English is mostly written the American way in dictionaries; the others in their home country.
  std::string home = language + "_" + (language == "en" ? "US" : upper(language));
  if (installedHas(installed, home)) return home;
  std::vector<std::string> sameLanguage;
  for (const auto& tag : installed) {
    if (tag.starts_with(language + "_")) sameLanguage.push_back(tag);
  }
  if (sameLanguage.empty()) return std::nullopt;
  // Taking the smallest tag keeps the choice independent of the order of the installed list.
  return *std::ranges::min_element(sameLanguage);
}

}  // namespace

std::chrono::seconds retryDelay(int failedTries) {
  constexpr std::chrono::seconds kFirst{3};
  constexpr std::chrono::seconds kLongest{60};
  std::chrono::seconds delay = kFirst;
  // Gives 3, 6, 12, 24, 48, then 60 seconds. Stopping at the limit also keeps a large count from
  // overflowing the delay.
  for (int i = 0; i < failedTries && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

// Times must not run backwards, since only the oldest entries are dropped. The current crash
// counts too, even when the answer is no.
bool CrashHistory::recordAndMayReload(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(now);
  return static_cast<int>(recent_.size()) < kLimit;
}

std::string_view problemCode(LoadProblem problem) {
  switch (problem) {
    case LoadProblem::Refused:
      return "refused";
    case LoadProblem::NotFound:
      return "not-found";
    case LoadProblem::Unreachable:
      return "unreachable";
    case LoadProblem::TimedOut:
      return "timed-out";
    case LoadProblem::Insecure:
      return "insecure";
    case LoadProblem::Other:
      break;
  }
  return "other";
}

std::vector<std::string> localeLanguages(const LocaleEnvironment& env) {
  std::vector<std::string> languages;
  const auto add = [&languages](std::string_view name) {
    std::string bare = bareLocale(name);
    if (bare.empty() || bare == "C" || bare == "POSIX") return;
    if (std::ranges::find(languages, bare) == languages.end()) languages.push_back(bare);
  };
  if (!env.language.empty()) {
    std::string_view rest = env.language;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      add(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    // A list naming only "C" or "POSIX" adds nothing, so the locale variables decide instead.
    if (!languages.empty()) return languages;
  }
  for (const std::string* setting : {&env.lcAll, &env.lcMessages, &env.lang}) {
    if (setting->empty()) continue;
    add(*setting);
    // The first non-empty variable settles it, even when it is "C" and leaves the result empty.
    break;
  }
  return languages;
}

std::vector<std::string> chooseDictionaries(const std::vector<std::string>& languages,
                                            const std::vector<std::string>& installed) {
  const std::vector<std::string> english{"en"};
  std::vector<std::string> chosen;
  for (const auto& wanted : languages.empty() ? english : languages) {
    const auto dictionary = dictionaryFor(wanted, installed);
    // "nl_BE" and "nl" can both resolve to "nl_NL", which is listed once, at its first place.
    if (dictionary && std::ranges::find(chosen, *dictionary) == chosen.end()) {
      chosen.push_back(*dictionary);
    }
  }
  return chosen;
}

}  // namespace selvaro::platform::gtk

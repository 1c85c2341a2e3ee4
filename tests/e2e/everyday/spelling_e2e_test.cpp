// Spelling is checked in the user's languages, as the web context reports its settings.
#include <gtest/gtest.h>

#include "e2e/everyday/everyday_support.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

class SpellingE2E : public E2ETest<> {};

TEST_F(SpellingE2E, OnInTheLocalesLanguagesWithTheInstalledDictionaries) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    nlohmann::json languages;
  };
  const std::vector<Case> cases{
      {{{"LANGUAGE", "nl_BE:fr_BE:de_BE:en"}, {"LC_ALL", ""}, {"LANG", "C.UTF-8"}},
       {"nl_BE", "fr_BE", "de_BE", "en_US"}},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "fr_BE.UTF-8"}}, {"fr_BE"}},
  };
  server_.page("/", kLedgerPage);
  for (const auto& c : cases) {
    // Each case on a profile of its own, so nothing the case before saved carries over.
    TempDir home;
    auto host = launch(c.env, {}, home.path());
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->waitLoaded()) << host->stderrText();
    // The dictionaries are listed off the main thread: wait for the languages to be set.
    const auto spelling = pollHost(*host, {{"op", "spelling"}}, [](const nlohmann::json& reply) {
      return !reply["languages"].empty();
    });
    EXPECT_EQ(spelling["enabled"], true);
    EXPECT_EQ(spelling["languages"], c.languages) << c.env.front().second;
  }
}

}  // namespace
}  // namespace selvaro::testing

// Spelling is checked in the user's languages, as the web context reports its settings.
#include <gtest/gtest.h>

#include "e2e/everyday/everyday_support.hpp"
#include "support/host_process.hpp"
#include "support/http_server.hpp"

namespace selvaro::testing {
namespace {

TEST(SpellingE2E, OnInTheLocalesLanguagesWithTheInstalledDictionaries) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    nlohmann::json languages;
  };
  const std::vector<Case> cases{
      {{{"LANGUAGE", "nl_BE:fr_BE:de_BE:en"}, {"LC_ALL", ""}, {"LANG", "C.UTF-8"}},
       {"nl_BE", "fr_BE", "de_BE", "en_US"}},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "fr_BE.UTF-8"}}, {"fr_BE"}},
  };
  HttpServer server;
  server.page("/", kLedgerPage);
  for (const auto& c : cases) {
    TempDir home;
    auto host = HostProcess::start(
        {.url = server.url("/"), .home = home.path(), .extraEnv = c.env, .binary = {}});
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

// The platform cannot be reached: the program's own offline page stands in, with no more rights
// than any remote page, and gives way to the platform's page by itself once the server is up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <thread>

#include "e2e/everyday/everyday_support.hpp"
#include "e2e/everyday/late_server.hpp"
#include "support/host_process.hpp"
#include "support/http_server.hpp"

namespace selvaro::testing {
namespace {

TEST(OfflineE2E, OwnPageStandsInUntilTheServerComesUpThenLeavesNoHistory) {
  HttpServer server;
  server.page("/", kLedgerPage);
  LateServer late(server.port());
  TempDir home;
  auto host =
      HostProcess::start({.url = late.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host);

  ASSERT_TRUE(waitForPage(*host, "location.href.startsWith('selvaro-page://own/offline')"))
      << host->stderrText();
  ASSERT_TRUE(waitForPage(*host, "document.getElementById('again').textContent === 'Retry'"));
  auto shown = host->eval(
      "return {text: document.body.innerText, title: document.title,"
      " address: document.getElementById('address').textContent,"
      " logo: document.querySelector('img').naturalWidth > 0};");
  ASSERT_TRUE(shown) << shown.error();
  const std::string text = (*shown)["text"];
  EXPECT_NE(text.find("Selvaro cannot connect"), std::string::npos) << text;
  EXPECT_NE(text.find("did not accept the connection"), std::string::npos) << text;
  EXPECT_NE(text.find("tries again by itself"), std::string::npos) << text;
  EXPECT_EQ((*shown)["address"], late.url("/"));
  EXPECT_EQ((*shown)["logo"], true);

  // A remote page to the bridge: a module command the platform's page may call is refused.
  auto refused = host->eval(
      "try { await window.__BRIDGE_INTERNALS__.invoke('plugin:window|minimize'); return 'ran'; }"
      " catch (e) { return e; }");
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused, "Command plugin:window|minimize not allowed by ACL");

  late.open();
  // The first platform document, reached by the page's own retries within a few seconds.
  ASSERT_TRUE(host->waitLoaded(std::chrono::seconds(30))) << host->stderrText();
  ASSERT_TRUE(waitForPage(*host, "location.href === " + nlohmann::json(late.url("/")).dump()));
  auto after = host->eval("return {length: history.length, loads: sessionStorage.loads};");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ((*after)["length"], 1) << "the offline page stayed in the history";

  // The download notice waited for the platform's page instead of landing in the offline page.
  auto notices = host->eval(
      "document.getElementById('pdf').click();"
      "return [...document.body.children].filter(e => e.textContent.includes("
      "'Download started - check your Downloads folder')).length;");
  ASSERT_TRUE(notices) << notices.error();
  EXPECT_EQ(*notices, 1);

  const std::string diagnostics = host->stderrText();
  EXPECT_NE(diagnostics.find("cannot load " + late.url("/")), std::string::npos) << diagnostics;
}

TEST(OfflineE2E, AnotherSiteThatCannotBeReachedGetsAPageThatSpeaksForThatSite) {
  HttpServer server;
  server.page("/", kLedgerPage);
  HttpServer elsewhere;  // another origin: another port
  LateServer late(elsewhere.port());
  TempDir home;
  auto host = HostProcess::start(
      {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->waitLoaded()) << host->stderrText();
  ASSERT_TRUE(
      host->eval("location.href = " + nlohmann::json(late.url("/pay")).dump() + "; return null;"));
  ASSERT_TRUE(waitForPage(*host, "location.href.startsWith('selvaro-page://own/offline')"))
      << host->stderrText();
  ASSERT_TRUE(waitForPage(*host, "document.getElementById('again').textContent === 'Retry'"));
  auto shown = host->eval("return {text: document.body.innerText, title: document.title};");
  ASSERT_TRUE(shown) << shown.error();
  const std::string text = (*shown)["text"];
  const std::string site = late.url("/").substr(std::string("http://").size());
  EXPECT_NE(text.find("This page cannot be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("The server at " + site.substr(0, site.size() - 1) +
                      " did not accept the connection."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Selvaro cannot connect"), std::string::npos) << text;
  EXPECT_EQ(text.find("Selvaro server"), std::string::npos) << text;
  EXPECT_EQ((*shown)["title"], "Cannot connect");
}

TEST(OfflineE2E, TheNetworkComingBackTriesAgainAtOnce) {
  HttpServer server;
  server.page("/", kLedgerPage);
  LateServer late(server.port());
  late.drop();
  TempDir home;
  auto host = HostProcess::start({.url = late.url("/"),
                                  .home = home.path(),
                                  .extraEnv = {{"SELVARO_TEST_NETWORK_MONITOR", "1"}},
                                  .binary = {}});
  ASSERT_TRUE(host);
  ASSERT_TRUE(waitForPage(*host, "location.href.startsWith('selvaro-page://own/offline')"))
      << host->stderrText();
  // At least the first load and the tries 3 and 9 seconds after it (the engine may make two
  // connections of one try): the next one waits 12 seconds or more, long after "at once".
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (late.dropped() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(late.dropped(), 5);
  late.open();
  auto told = host->request({{"op", "network"}, {"available", true}});
  ASSERT_TRUE(told) << told.error();
  ASSERT_TRUE(host->waitLoaded(std::chrono::seconds(6))) << host->stderrText();
  EXPECT_EQ(host->eval("return history.length;").value_or(0), 1);
}

TEST(OfflineE2E, ADownloadIsNoFailure) {
  HttpServer server;
  server.page("/", kLedgerPage);
  server.route("/files/invoice.pdf", [](const HttpRequestRecord&) {
    return HttpReply{.status = 200,
                     .contentType = "application/pdf",
                     .headers = {{"Content-Disposition", "attachment; filename=\"invoice.pdf\""}},
                     .body = "%PDF-1.4 invoice"};
  });
  TempDir home;
  auto host = HostProcess::start(
      {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->waitLoaded()) << host->stderrText();
  const auto marker = host->eval("return window.marker;");
  ASSERT_TRUE(marker) << marker.error();

  // The navigation becomes a download, which interrupts the load.
  ASSERT_TRUE(host->eval("location.href = '/files/invoice.pdf'; return true;"));
  const auto saved = std::filesystem::path(home.path()) / "Downloads" / "invoice.pdf";
  const auto complete = [&saved] {
    std::error_code missing;
    return std::filesystem::file_size(saved, missing) ==
           std::string_view("%PDF-1.4 invoice").size();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!complete() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(complete());
  // Barrier: a round trip to the server from the page, after the download.
  const auto barrier = host->eval("return (await fetch('/')).status;");
  ASSERT_TRUE(barrier) << barrier.error() << host->stderrText();
  EXPECT_EQ(*barrier, 200);
  EXPECT_EQ(host->eval("return [location.pathname, window.marker];").value_or(nullptr),
            nlohmann::json::array({"/", *marker}));
  EXPECT_EQ(host->stderrText().find("showing the offline page"), std::string::npos)
      << host->stderrText();
}

TEST(OfflineE2E, TheServersOwnErrorPageStays) {
  HttpServer server;
  server.route("/", [](const HttpRequestRecord&) {
    return HttpReply{
        .status = 503,
        .contentType = "text/html; charset=utf-8",
        .headers = {},
        .body = "<!doctype html><title>maintenance</title><p>Down for maintenance</p>"};
  });
  TempDir home;
  auto host = HostProcess::start(
      {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->waitLoaded()) << host->stderrText();
  auto shown = host->eval("return [location.href, document.body.innerText];");
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ((*shown)[0], server.url("/"));
  EXPECT_EQ((*shown)[1], "Down for maintenance");
}

}  // namespace
}  // namespace selvaro::testing

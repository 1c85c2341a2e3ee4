// The platform cannot be reached: the program's own offline page stands in, with no more rights
// than any remote page, and gives way to the platform's page by itself once the server is up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <thread>

#include "e2e/everyday/everyday_support.hpp"
#include "e2e/everyday/late_server.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

class OfflineE2E : public E2ETest<> {};

TEST_F(OfflineE2E, OwnPageStandsInUntilTheServerComesUpThenLeavesNoHistory) {
  server_.page("/", kLedgerPage);
  LateServer late(server_.port());
  host_ = launch({}, late.url("/"));
  ASSERT_TRUE(host_);

  ASSERT_TRUE(waitForPage(*host_, "location.href.startsWith('selvaro-page://own/offline')"))
      << host_->stderrText();
  ASSERT_TRUE(waitForPage(*host_, "document.getElementById('again').textContent === 'Retry'"));
  const nlohmann::json shown = eval(
      "return {text: document.body.innerText, title: document.title,"
      " address: document.getElementById('address').textContent,"
      " logo: document.querySelector('img').naturalWidth > 0};");
  ASSERT_TRUE(shown.is_object());
  const std::string text = shown["text"];
  EXPECT_NE(text.find("Selvaro cannot connect"), std::string::npos) << text;
  EXPECT_NE(text.find("did not accept the connection"), std::string::npos) << text;
  EXPECT_NE(text.find("tries again by itself"), std::string::npos) << text;
  EXPECT_EQ(shown["address"], late.url("/"));
  EXPECT_EQ(shown["logo"], true);
  // It stands in for the platform's own address: no bar says whose page it is.
  const auto bar = host_->request({{"op", "address-bar"}});
  ASSERT_TRUE(bar) << bar.error();
  EXPECT_FALSE(bar->value("shown", true)) << bar->dump();

  // A remote page to the bridge: a module command the platform's page may call is refused.
  EXPECT_EQ(eval("try { await window.__BRIDGE_INTERNALS__.invoke('plugin:window|minimize');"
                 " return 'ran'; } catch (e) { return e; }"),
            "Command plugin:window|minimize not allowed by ACL");

  late.open();
  // The first platform document, reached by the page's own retries within a few seconds.
  ASSERT_TRUE(host_->waitLoaded(std::chrono::seconds(30))) << host_->stderrText();
  ASSERT_TRUE(waitForPage(*host_, "location.href === " + nlohmann::json(late.url("/")).dump()));
  const nlohmann::json after =
      eval("return {length: history.length, loads: sessionStorage.loads};");
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after["length"], 1) << "the offline page stayed in the history";

  // The download notice waited for the platform's page instead of landing in the offline page.
  EXPECT_EQ(eval("document.getElementById('pdf').click();"
                 "return [...document.body.children].filter(e => e.textContent.includes("
                 "'Download started - check your Downloads folder')).length;"),
            1);

  const std::string diagnostics = host_->stderrText();
  EXPECT_NE(diagnostics.find("cannot load " + late.url("/")), std::string::npos) << diagnostics;
}

TEST_F(OfflineE2E, AnotherSiteThatCannotBeReachedGetsAPageThatSpeaksForThatSite) {
  server_.page("/", kLedgerPage);
  HttpServer elsewhere;  // another origin: another port
  LateServer late(elsewhere.port());
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_TRUE(
      host_->eval("location.href = " + nlohmann::json(late.url("/pay")).dump() + "; return null;"));
  ASSERT_TRUE(waitForPage(*host_, "location.href.startsWith('selvaro-page://own/offline')"))
      << host_->stderrText();
  ASSERT_TRUE(waitForPage(*host_, "document.getElementById('again').textContent === 'Retry'"));
  const nlohmann::json shown =
      eval("return {text: document.body.innerText, title: document.title};");
  ASSERT_TRUE(shown.is_object());
  const std::string text = shown["text"];
  const std::string site = late.url("/").substr(std::string("http://").size());
  EXPECT_NE(text.find("This page cannot be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("The server at " + site.substr(0, site.size() - 1) +
                      " did not accept the connection."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Selvaro cannot connect"), std::string::npos) << text;
  EXPECT_EQ(text.find("Selvaro server"), std::string::npos) << text;
  EXPECT_EQ(shown["title"], "Cannot connect");
  // The window's bar names that site, no connection to it having been made.
  const std::string origin = late.url("/").substr(0, late.url("/").size() - 1);
  EXPECT_TRUE(waitUntil([&] {
    const auto bar = host_->request({{"op", "address-bar"}});
    return bar && bar->value("shown", false) && bar->value("text", "") == origin;
  })) << host_->request({{"op", "address-bar"}}).value_or(nlohmann::json()).dump();
}

TEST_F(OfflineE2E, TheNetworkComingBackTriesAgainAtOnce) {
  server_.page("/", kLedgerPage);
  LateServer late(server_.port());
  late.drop();
  host_ = launch({{"SELVARO_TEST_NETWORK_MONITOR", "1"}}, late.url("/"));
  ASSERT_TRUE(host_);
  ASSERT_TRUE(waitForPage(*host_, "location.href.startsWith('selvaro-page://own/offline')"))
      << host_->stderrText();
  // At least the first load and the tries 3 and 9 seconds after it (the engine may make two
  // connections of one try): the next one waits 12 seconds or more, long after "at once".
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (late.dropped() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(late.dropped(), 5);
  late.open();
  auto told = host_->request({{"op", "network"}, {"available", true}});
  ASSERT_TRUE(told) << told.error();
  ASSERT_TRUE(host_->waitLoaded(std::chrono::seconds(6))) << host_->stderrText();
  EXPECT_EQ(eval("return history.length;"), 1);
}

TEST_F(OfflineE2E, TheOfflinePageOutlivesACrashOfItsProcessAndStillGivesWay) {
  server_.page("/", kLedgerPage);
  LateServer late(server_.port());
  host_ = launch({}, late.url("/"));
  ASSERT_TRUE(host_);
  ASSERT_TRUE(waitForPage(*host_, "location.href.startsWith('selvaro-page://own/offline')"))
      << host_->stderrText();
  ASSERT_TRUE(host_->eval("window.before = true; return 1;"));
  ASSERT_TRUE(killWebProcess(host_->pid()));
  // The program reloads its own page itself: a new offline document for the same address.
  ASSERT_TRUE(waitForPage(*host_,
                          "location.href.startsWith('selvaro-page://own/offline') &&"
                          " window.before === undefined &&"
                          " document.getElementById('again').textContent === 'Retry'"))
      << host_->stderrText();
  EXPECT_EQ(eval("return document.getElementById('address').textContent;"), late.url("/"));
  late.open();
  ASSERT_TRUE(waitForPage(*host_, "location.href === " + nlohmann::json(late.url("/")).dump()))
      << host_->stderrText();
}

TEST_F(OfflineE2E, ADownloadIsNoFailure) {
  server_.page("/", kLedgerPage);
  server_.route("/files/invoice.pdf", [](const HttpRequestRecord&) {
    return HttpReply{.status = 200,
                     .contentType = "application/pdf",
                     .headers = {{"Content-Disposition", "attachment; filename=\"invoice.pdf\""}},
                     .body = "%PDF-1.4 invoice"};
  });
  ASSERT_NO_FATAL_FAILURE(startHost());
  const nlohmann::json marker = eval("return window.marker;");
  ASSERT_TRUE(marker.is_number());

  // The navigation becomes a download, which interrupts the load.
  ASSERT_TRUE(host_->eval("location.href = '/files/invoice.pdf'; return true;"));
  const auto saved = std::filesystem::path(home_.path()) / "Downloads" / "invoice.pdf";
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
  EXPECT_EQ(eval("return (await fetch('/')).status;"), 200);
  EXPECT_EQ(eval("return [location.pathname, window.marker];"),
            nlohmann::json::array({"/", marker}));
  EXPECT_EQ(host_->stderrText().find("showing the offline page"), std::string::npos)
      << host_->stderrText();
}

TEST_F(OfflineE2E, TheServersOwnErrorPageStays) {
  server_.route("/", [](const HttpRequestRecord&) {
    return HttpReply{
        .status = 503,
        .contentType = "text/html; charset=utf-8",
        .headers = {},
        .body = "<!doctype html><title>maintenance</title><p>Down for maintenance</p>"};
  });
  ASSERT_NO_FATAL_FAILURE(startHost());
  EXPECT_EQ(eval("return [location.href, document.body.innerText];"),
            nlohmann::json::array({server_.url("/"), "Down for maintenance"}));
}

}  // namespace
}  // namespace selvaro::testing

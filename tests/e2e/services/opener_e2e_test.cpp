// The external opener in the real web view: links that ask for a new window and `open` reach
// the handlers registered in the test's own XDG folders (or a named program on PATH), never the
// window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A program that writes each of its arguments on a line of its own to `log`.
void recorder(const fs::path& program, const fs::path& log) {
  write(program, "#!/bin/sh\nfor arg in \"$@\"; do printf '%s\\n' \"$arg\" >> '" + log.string() +
                     "'; done\n");
  fs::permissions(program, fs::perms::owner_all);
}

std::vector<std::string> lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class OpenerE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    const fs::path root = home_.path();
    handlerLog = root / "handler.log";
    firefoxLog = root / "firefox.log";
    recorder(root / "bin/record-open", handlerLog);
    recorder(root / "bin/firefox", firefoxLog);
    write(root / ".local/share/applications/selvaro-test-handler.desktop",
          "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" +
              (root / "bin/record-open").string() +
              " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
              "x-scheme-handler/mailto;x-scheme-handler/tel;\nNoDisplay=true\n");
    std::string defaults = "[Default Applications]\n";
    for (const char* scheme : {"http", "https", "mailto", "tel"}) {
      defaults += std::string("x-scheme-handler/") + scheme + "=selvaro-test-handler.desktop\n";
    }
    write(root / ".config/mimeapps.list", defaults);

    server_.page("/", R"html(<!doctype html><title>app</title><body>
      <a id="invoice" href="https://app.example.test/invoices/42" target="_blank"><span
         id="inner">Invoice 42</span></a>
      <a id="mail" href="mailto:info@selvaro.be" target="_blank">Mail</a>
      <a id="phone" href="tel:003221234567" target="_blank">Call</a>
      <a id="script" href="javascript:void(0)" target="_blank">Script</a>
      <a id="here" href="/next">Next</a>
      <a id="outer" href="https://outer.example.test/" target="_blank">Outer </a>
    </body>)html");
    server_.page("/next", "<!doctype html><title>next</title><p>next</p>");
    server_.page("/nested", "<!doctype html><title>nested</title><p>nested</p>");

    const char* path = std::getenv("PATH");
    startHost("/",
              {{"PATH", (root / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin")}});
  }

  json open(const json& arguments) {
    return eval("try { return await window.__BRIDGE_INTERNALS__.invoke('plugin:shell|open', " +
                arguments.dump() + "); } catch (e) { return {error: e}; }");
  }

  // Waits until the log holds `count` lines; its lines.
  std::vector<std::string> waitForLines(const fs::path& log, std::size_t count) {
    for (int i = 0; i < 200 && lines(log).size() < count; ++i) std::this_thread::sleep_for(50ms);
    return lines(log);
  }

  fs::path handlerLog;
  fs::path firefoxLog;
};

TEST_F(OpenerE2E, LinksForANewWindowOpenInTheSystemsHandlers) {
  // One at a time: the handlers start on their own and may finish in any order. A click on an
  // element inside the link counts as a click on the link.
  const std::pair<const char*, const char*> clicks[] = {
      {"inner", "https://app.example.test/invoices/42"},
      {"mail", "mailto:info@selvaro.be"},
      {"phone", "tel:003221234567"},
  };
  std::vector<std::string> expected;
  for (const auto& [id, address] : clicks) {
    EXPECT_EQ(eval(std::string("document.getElementById('") + id + "').click(); return null;"),
              nullptr);
    expected.push_back(address);
    EXPECT_EQ(waitForLines(handlerLog, expected.size()), expected) << host_->stderrText();
  }
  // The window stayed where it was.
  EXPECT_EQ(eval("return location.pathname;"), "/");
}

TEST_F(OpenerE2E, OtherLinksAreTheWebViewsOwn) {
  // A script address is left to the web view, which opens nothing for it.
  EXPECT_EQ(eval("document.getElementById('script').click(); return null;"), nullptr);
  // Only the innermost link counts: this one has no target and navigates the window. The click
  // comes after the answer, so no evaluation is cut short by the page it replaces.
  // (Built in the page: the HTML parser never nests one link in another.)
  EXPECT_EQ(eval(R"(const nested = document.createElement('a');
                   nested.href = '/nested';
                   document.getElementById('outer').appendChild(nested);
                   setTimeout(() => nested.click(), 0);
                   return null;)"),
            nullptr);
  EXPECT_TRUE(waitForPage(*host_, "location.pathname === '/nested'")) << host_->stderrText();
  // The page's own call comes after both clicks: what the handler saw before it came from them.
  EXPECT_EQ(open({{"path", "https://app.example.test/after"}}), nullptr);
  EXPECT_EQ(waitForLines(handlerLog, 1),
            (std::vector<std::string>{"https://app.example.test/after"}));
}

TEST_F(OpenerE2E, OpenChecksTheAddressThenOpensIt) {
  EXPECT_EQ(open({{"path", "https://a"}}),
            json({{"error", R"(Scoped command argument at position 0 was found, but failed regex )"
                            R"(validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"}}));
  EXPECT_EQ(open({{"path", "https://app.example.test/ok"}}), nullptr);
  EXPECT_EQ(waitForLines(handlerLog, 1), (std::vector<std::string>{"https://app.example.test/ok"}))
      << "the refused address never reached a handler";
}

// A script that opens addresses in a loop gets a few through and the rest refused with the
// limit named; the host's clock stands still, so the whole loop falls in one instant.
TEST_F(OpenerE2E, AFloodOfOpensHandsTheBurstToTheHandlerAndRefusesTheRest) {
  EXPECT_EQ(eval(R"(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const answers = await Promise.all(Array.from({length: 300}, (_, i) =>
        invoke('plugin:shell|open', {path: 'https://app.example.test/flood/' + i})
            .then((v) => v, (e) => e)));
    const counts = {};
    for (const a of answers) counts[String(a)] = (counts[String(a)] || 0) + 1;
    return counts;)"),
            json({{"null", 5},
                  {"too many addresses opened by this web view (limit 5 at once, then 1 a second)",
                   295}}));
  const auto opened = waitForLines(handlerLog, 5);
  EXPECT_EQ(opened.size(), 5u);
  for (const auto& address : opened)
    EXPECT_TRUE(address.starts_with("https://app.example.test/flood/"));
}

TEST_F(OpenerE2E, ANamedProgramGetsTheAddressAsOneArgument) {
  const std::string address = "https://app.example.test/search?q=a b --new-window c";
  EXPECT_EQ(open({{"path", address}, {"with", "Firefox"}}), nullptr);
  EXPECT_EQ(waitForLines(firefoxLog, 1), (std::vector<std::string>{address}));

  const auto missing = open({{"path", "https://app.example.test/"}, {"with", "safari"}});
  ASSERT_TRUE(missing.contains("error")) << missing.dump();
  const std::string text = missing["error"];
  EXPECT_TRUE(text.starts_with("Scoped shell IO error: ")) << text;
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_TRUE(lines(handlerLog).empty());
}

}  // namespace
}  // namespace selvaro::testing

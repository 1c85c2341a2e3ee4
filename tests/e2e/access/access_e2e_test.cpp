// The compiled-in allow-list in the real web view: what the application's own page is refused,
// and what a page of another origin inside `main` may still call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kPage = "<!doctype html><title>app</title><p>app</p>";

// Each key's outcome, in order: {"ok": value} or {"error": text}.
std::string invokeAll(const std::vector<std::string>& keys) {
  return "const I = window.__BRIDGE_INTERNALS__;\n"
         "const out = [];\n"
         "for (const key of " +
         json(keys).dump() +
         ")\n"
         "  out.push(await I.invoke(key, {}).then((v) => ({ ok: v }), (e) => ({ error: e })));\n"
         "return out;";
}

json refusal(const std::string& key) {
  return json{{"error", "Command " + key + " not allowed by ACL"}};
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class AccessE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    // The program's own command shows the download folder: with a handler of the test's own,
    // which only notes that it ran.
    const fs::path root = home_.path();
    launched_ = root / "file-manager.log";
    const fs::path handler = root / "bin" / "fake-file-manager";
    write(handler, "#!/bin/sh\necho \"$@\" >> '" + launched_.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    write(root / ".local/share/applications/fake-file-manager.desktop",
          "[Desktop Entry]\nType=Application\nName=Fake file manager\nExec=" + handler.string() +
              " %f\nMimeType=inode/directory;\nNoDisplay=true\n");
    write(root / ".config/mimeapps.list",
          "[Default Applications]\ninode/directory=fake-file-manager.desktop\n");

    server_.page("/", kPage);
    startHost();
  }

  fs::path launched_;
};

TEST_F(AccessE2E, TheLocalPageIsRefusedWhatTheRulesDoNotGrant) {
  const std::vector<std::string> keys = {
      "plugin:window|set_size", "plugin:window|hide", "plugin:shell|execute",
      "plugin:webview|create_webview_window", "plugin:app|set_app_theme"};
  const json out = eval(invokeAll(keys));
  ASSERT_EQ(out.size(), keys.size()) << out;
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(out[i], refusal(keys[i]));
  // Nothing of it ran: the window is still there and shown.
  EXPECT_TRUE(host_->window().visible);
}

TEST_F(AccessE2E, APageOfAnotherOriginInMainReachesOnlyTheProgramsOwnCommand) {
  HttpServer elsewhere;
  elsewhere.page("/elsewhere", kPage);
  const std::string remote = elsewhere.url("/elsewhere");
  ASSERT_TRUE(navigate(remote)) << host_->stderrText();

  const json out = eval(invokeAll({"plugin:window|minimize", "open_downloads_folder"}));
  EXPECT_EQ(out, json::array({refusal("plugin:window|minimize"), {{"ok", nullptr}}}));
  EXPECT_FALSE(host_->window().minimized);
  // The program's own command really ran: the folder handler was started.
  EXPECT_TRUE(waitUntil([&] { return fs::exists(launched_); }, 15s));
}

}  // namespace
}  // namespace selvaro::testing

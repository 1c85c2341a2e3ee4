#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "app/startup.hpp"
#include "program/downloads_command.hpp"
#include "shell/random.hpp"
#include "unit/app/fake_platform.hpp"
#include "windows/explorer.hpp"

namespace selvaro::program {
namespace {

TEST(DownloadsPathWindows, ProfilePlusDownloadsAsText) {
  struct Case {
    std::optional<std::string> profile;
    std::string path;
    std::string commandLine;
  };
  const std::vector<Case> cases{
      {std::nullopt, R"(C:\Users\Public\Downloads)", R"(explorer C:\Users\Public\Downloads)"},
      {"", R"(\Downloads)", R"(explorer \Downloads)"},
      {R"(C:\Users\jan)", R"(C:\Users\jan\Downloads)", R"(explorer C:\Users\jan\Downloads)"},
      {R"(C:\Users\Jan Peeters)", R"(C:\Users\Jan Peeters\Downloads)",
       R"(explorer "C:\Users\Jan Peeters\Downloads")"},
      // A trailing backslash is kept, so the separator doubles.
      {R"(C:\Users\jan\)", R"(C:\Users\jan\\Downloads)", R"(explorer C:\Users\jan\\Downloads)"},
      {R"(C:\Users\Jan Peeters\)", R"(C:\Users\Jan Peeters\\Downloads)",
       R"(explorer "C:\Users\Jan Peeters\\Downloads")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::downloadsPath(c.profile), c.path) << c.profile.value_or("<unset>");
    EXPECT_EQ(windows::explorerCommandLine(c.profile), c.commandLine)
        << c.profile.value_or("<unset>");
  }
}

TEST(DownloadsPathWindows, ArgumentQuotingRoundTripsThroughTheRuntimeRules) {
  struct Case {
    std::string argument, written;
  };
  for (const auto& c :
       std::vector<Case>{{"plain", "plain"},
                         {"", R"("")"},
                         {"a b", R"("a b")"},
                         {R"(say "hi")", R"("say \"hi\"")"},
                         {R"(C:\dir with space\)", R"("C:\dir with space\\")"},
                         // A quote forces quoting; the backslashes before it are doubled.
                         {R"(a\"b)", R"("a\\\"b")"}}) {
    EXPECT_EQ(windows::quoteArgument(c.argument), c.written) << c.argument;
  }
}

// The command reached from a page through the real bridge, on the fake platform.
class DownloadsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto key = bridge::InvokeKey::generate(&shell::systemRandom);
    ASSERT_TRUE(key);
    app::BuildSettings build;
    build.webHost = "app.selvaro.be";
    build.identifier = "be.selvaro.desktop";
    auto context = app::buildContext(build);
    ASSERT_TRUE(context);
    auto access = context->accessRules;
    auto built = app::Application::build(
        platform, std::move(*context),
        // The program's clock is the test's: it moves only by the calls' steps.
        app::Assembly{
            .key = std::move(*key), .setup = {}, .access = std::move(access), .clock = [this] {
              return now;
            }});
    ASSERT_TRUE(built) << built.error().message;
    application = std::move(*built);
    application->platform().loop().post([this] { ready(); });
    (void)application->run();
  }

  // Runs inside the loop: the window exists, the page sends its calls, each once the clock has
  // moved on by its step.
  void ready() {
    auto& windows = platform.windows_;
    main = windows.windows.at(shell::Label{"main"});
    main->view.scripts.clear();
    platform.windows_.hooks.back().onDocumentCreated(main->view.document());
    for (const auto& call : calls) {
      now += call.after;
      nlohmann::ordered_json message{
          {"cmd", call.cmd},
          {"callback", 11},
          {"error", 12},
          {"payload", call.payload},
          {"__BRIDGE_INVOKE_KEY__", application->bridge().invokeKey().text()}};
      application->bridge().handleFallbackMessage(shell::Label{"main"},
                                                  main->view.stamped(message.dump()));
      shownAfterEach.push_back(platform.desktop_.shownFolders.size());
    }
    (void)application->requestExit(0);
  }

  struct Call {
    std::string cmd;
    nlohmann::json payload = nlohmann::json::object();
    std::chrono::milliseconds after{0};
  };

  testing::FakePlatform platform;
  std::unique_ptr<app::Application> application;
  std::shared_ptr<testing::FakeWindow> main;
  std::vector<Call> calls;
  shell::SteadyTime now{std::chrono::hours(1)};
  std::vector<std::size_t> shownAfterEach;
};

class DownloadsCommandCalls : public DownloadsCommand {
 protected:
  void SetUp() override {
    platform.desktop_.download = "/home/test/Téléchargements";
    platform.desktop_.fail(testing::FakeDesktop::Call::ShowFolder, {"no file manager", 2});
    calls = {{.cmd = "open_downloads_folder", .payload = {{"path", "/etc"}, {"anything", 1}}},
             {.cmd = "Open_downloads_folder"},
             {.cmd = "open_downloads_folders"},
             {.cmd = "open_downloads_folde"},
             {.cmd = "open_downloads_folder", .after = program::kShowFolderInterval}};
    DownloadsCommand::SetUp();
  }
};

TEST_F(DownloadsCommandCalls, AnswersNullEvenWhenTheFileManagerFailsAndIgnoresArguments) {
  // Both calls show the user's download folder; arguments never change the path.
  EXPECT_EQ(platform.desktop_.shownFolders,
            (std::vector<std::string>(2, "/home/test/Téléchargements")));
  ASSERT_EQ(main->view.scripts.size(), 5u);
  EXPECT_EQ(main->view.scripts[0], "window.__BRIDGE_INTERNALS__.runCallback(11, null)");
  EXPECT_EQ(
      main->view.scripts[1],
      "window.__BRIDGE_INTERNALS__.runCallback(12, \"Command Open_downloads_folder not found\")");
  EXPECT_EQ(
      main->view.scripts[2],
      "window.__BRIDGE_INTERNALS__.runCallback(12, \"Command open_downloads_folders not found\")");
  EXPECT_EQ(
      main->view.scripts[3],
      "window.__BRIDGE_INTERNALS__.runCallback(12, \"Command open_downloads_folde not found\")");
  EXPECT_EQ(main->view.scripts[4], "window.__BRIDGE_INTERNALS__.runCallback(11, null)");
}

// A flood of calls shows the folder once per interval, measured from when it was last shown,
// and every call is answered null.
class DownloadsCommandPace : public DownloadsCommand {
 protected:
  void SetUp() override {
    using std::chrono::milliseconds;
    const milliseconds interval = program::kShowFolderInterval;
    // How long after the previous call each comes, and the folders shown so far, its own included.
    steps = {
        {milliseconds(0), 1},             // the first call shows
        {milliseconds(0), 1},             // at once again: nothing new
        {interval - milliseconds(1), 1},  // just inside the interval
        {milliseconds(1), 2},             // the interval has passed: shown again
        {interval / 2, 2},                // counted from the last show, not the first
        {interval / 2 - milliseconds(1), 2},
        {milliseconds(1), 3},  // a full interval after the last show
        {10 * interval, 4},    // long after
    };
    for (const auto& [after, shown] : steps)
      calls.push_back({.cmd = "open_downloads_folder", .after = after});
    for (int i = 0; i < 300; ++i) calls.push_back({.cmd = "open_downloads_folder"});
    DownloadsCommand::SetUp();
  }

  std::vector<std::pair<std::chrono::milliseconds, std::size_t>> steps;
};

TEST_F(DownloadsCommandPace, ShowsOncePerIntervalAndAnswersEveryCallNull) {
  ASSERT_EQ(shownAfterEach.size(), calls.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(shownAfterEach[i], steps[i].second) << "call " << i;
  }
  // 300 calls in the same instant after that show nothing more.
  EXPECT_EQ(platform.desktop_.shownFolders.size(), steps.back().second);
  ASSERT_EQ(main->view.scripts.size(), calls.size());
  for (const auto& script : main->view.scripts) {
    EXPECT_EQ(script, "window.__BRIDGE_INTERNALS__.runCallback(11, null)");
  }
}

}  // namespace
}  // namespace selvaro::program

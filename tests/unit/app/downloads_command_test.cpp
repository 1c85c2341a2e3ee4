#include <gtest/gtest.h>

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
        app::Assembly{.key = std::move(*key), .setup = {}, .access = std::move(access)});
    ASSERT_TRUE(built) << built.error().message;
    application = std::move(*built);
    application->platform().loop().post([this] { ready(); });
    (void)application->run();
  }

  // Runs inside the loop: the window exists, the page sends its calls.
  void ready() {
    auto& windows = platform.windows_;
    main = windows.windows.at(shell::Label{"main"});
    main->view.scripts.clear();
    platform.windows_.hooks.back().onDocumentCreated(main->view.document());
    for (const auto& [cmd, payload] : calls) {
      nlohmann::ordered_json message{
          {"cmd", cmd},
          {"callback", 11},
          {"error", 12},
          {"payload", payload},
          {"__BRIDGE_INVOKE_KEY__", application->bridge().invokeKey().text()}};
      application->bridge().handleFallbackMessage(shell::Label{"main"},
                                                  main->view.stamped(message.dump()));
    }
    (void)application->requestExit(0);
  }

  testing::FakePlatform platform;
  std::unique_ptr<app::Application> application;
  std::shared_ptr<testing::FakeWindow> main;
  std::vector<std::pair<std::string, nlohmann::json>> calls;
};

class DownloadsCommandCalls : public DownloadsCommand {
 protected:
  void SetUp() override {
    platform.desktop_.download = "/home/test/Téléchargements";
    platform.desktop_.fail(testing::FakeDesktop::Call::ShowFolder, {"no file manager", 2});
    calls = {{"open_downloads_folder", nlohmann::json::object()},
             {"open_downloads_folder", {{"path", "/etc"}, {"anything", 1}}},
             {"Open_downloads_folder", nlohmann::json::object()},
             {"open_downloads_folders", nlohmann::json::object()},
             {"open_downloads_folde", nlohmann::json::object()}};
    DownloadsCommand::SetUp();
  }
};

TEST_F(DownloadsCommandCalls, AnswersNullEvenWhenTheFileManagerFailsAndIgnoresArguments) {
  // Every call shows the user's download folder; arguments never change the path.
  EXPECT_EQ(platform.desktop_.shownFolders,
            (std::vector<std::string>(2, "/home/test/Téléchargements")));
  ASSERT_EQ(main->view.scripts.size(), 5u);
  EXPECT_EQ(main->view.scripts[0], "window.__BRIDGE_INTERNALS__.runCallback(11, null)");
  EXPECT_EQ(main->view.scripts[1], "window.__BRIDGE_INTERNALS__.runCallback(11, null)");
  EXPECT_EQ(
      main->view.scripts[2],
      "window.__BRIDGE_INTERNALS__.runCallback(12, \"Command Open_downloads_folder not found\")");
  EXPECT_EQ(
      main->view.scripts[3],
      "window.__BRIDGE_INTERNALS__.runCallback(12, \"Command open_downloads_folders not found\")");
  EXPECT_EQ(
      main->view.scripts[4],
      "window.__BRIDGE_INTERNALS__.runCallback(12, \"Command open_downloads_folde not found\")");
}

}  // namespace
}  // namespace selvaro::program

/*
 * Drives a whole start, run and exit of the program against a fake platform and checks the exit
 * status, the text on stderr and the order of the clean-up. ProgramRun carries most of the tests:
 * its call operator passes runProgram a platform factory, the settings, a hook and a claim, and
 * keeps the fake for inspection. A test sets prepare, instrument and claim before the call and
 * reads platform, factoryCalls and stderrText after it. Work that belongs inside the run is posted
 * to the event loop from the hook, usually ending in an exit request. The last tests leave the
 * platform aside and build the application context on a thread of its own.
 */
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "program/download_notice.hpp"
#include "unit/app/fake_platform.hpp"

namespace selvaro::app {
namespace {

using testing::FakePlatform;
using testing::FakeWindow;

// Returns a fresh value each time, so a test may spoil one field, such as the version or devUrl,
// without touching the others. The identifier ends up as the last part of the profile folder, for
// example /home/test/.local/share/be.selvaro.desktop.
BuildSettings settings() {
  BuildSettings b;
  b.webHost = "app.selvaro.be";
  b.identifier = "be.selvaro.desktop";
  return b;
}

// Runs the whole program on a fake platform that the test keeps an eye on.
struct ProgramRun {
  // Points into kept_, so it stays valid after the program has ended and for as long as this
  // object lives. It is null until the factory has run; a test whose run ends earlier must not
  // read it.
  FakePlatform* platform = nullptr;
  // Zero after a run shows that the program ended before it asked for a platform.
  int factoryCalls = 0;
  // Called inside the factory, before the program sees the platform, so a failure planted here is
  // in place at first use.
  std::function<void(FakePlatform&)> prepare;
  // Becomes the afterBuild hook. Tests mostly post to the loop from it, so that their work runs
  // once the loop is turning.
  std::function<void(Application&)> instrument;
  // Stays empty unless the test is about a second start of the program.
  shell::ClaimInstance claim;
  std::string stderrText;

  // Captures stderr around the whole run. GoogleTest allows one stderr capture at a time, so a
  // test using this object must not start its own during the call. The factory refers to this
  // object through its captured pointer, so the object has to stay in place until the call
  // returns.
  int operator()(const BuildSettings& build) {
    ::testing::internal::CaptureStderr();
    const int status = runProgram(
        [this]() -> shell::Result<std::unique_ptr<shell::Platform>> {
          ++factoryCalls;
          auto fake = std::make_unique<FakePlatform>();
          // Taken before the move below; moving the unique_ptr changes the owner, not the address
          // of the fake.
          platform = fake.get();
          // Calling an empty std::function would throw, and many tests set no hook.
          if (prepare) prepare(*fake);
          kept_ = std::move(fake);
          // The program may destroy this forwarding object whenever it likes: the fake, with its
          // journal and recorded windows, remains in kept_.
          return std::unique_ptr<shell::Platform>(new Forward(*kept_));
        },
        build, ProgramExtras{.beforeBuild = {}, .afterBuild = instrument}, claim);
    stderrText = ::testing::internal::GetCapturedStderr();
    return status;
  }

 private:
  // The program owns the platform it is given; the test keeps the real one to inspect it.
  struct Forward final : shell::Platform {
    // Holds a reference and nothing else. The overrides hand out the fake's own parts, so whatever
    // the program does through them is recorded where the test can read it.
    explicit Forward(FakePlatform& p) : p(p) {}
    const shell::PlatformTraits& traits() const override { return p.traits(); }
    shell::EventLoop& loop() override { return p.loop(); }
    shell::Windows& windows() override { return p.windows(); }
    shell::Tray& tray() override { return p.tray(); }
    shell::Desktop& desktop() override { return p.desktop(); }
    shell::TaskRunner& tasks() override { return p.tasks(); }
    shell::Appearance& appearance() override { return p.appearance(); }
    shell::Menus& menus() override { return p.menus(); }
    shell::ActivationToken launchActivation() const override { return p.launchActivation(); }
    FakePlatform& p;
  };
  // Released only with the ProgramRun, or when another run replaces it.
  std::unique_ptr<FakePlatform> kept_;
};

// One clean run from start to exit: one window with the profile folders derived from the
// identifier, one tray icon, one notice script, then the clean-up.
TEST(Startup, ReadyCreatesMainThenSetupEvaluatesTheNoticeOnceAndExitCleansUp) {
  ProgramRun run;
  // Close the program as soon as it is ready, as the last window closing would.
  run.instrument = [](Application& app) {
    // The request carries no status, and the run is still expected to return 0.
    app.platform().loop().post([&app] { (void)app.platform().loop().requestExit(std::nullopt); });
  };
  EXPECT_EQ(run(settings()), 0);
  auto& windows = run.platform->windows_;
  // Stops the test here if no window was created, since the next lines index the first element.
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].label, "main");
  EXPECT_EQ(windows.profiles[0].dataDirectory, "/home/test/.local/share/be.selvaro.desktop");
  EXPECT_EQ(windows.profiles[0].cacheDirectory, "/home/test/.cache/be.selvaro.desktop");
  // made still holds the window after the exit, which lets the test look at its scripts and its
  // hidden state.
  auto main = windows.made.at(shell::Label{"main"});
  // Exactly one script means the notice was evaluated once and nothing else was run in the page.
  ASSERT_EQ(main->view.scripts.size(), 1u);
  EXPECT_EQ(main->view.scripts[0], program::downloadNoticeScript());
  EXPECT_EQ(run.platform->tray_.specs.size(), 1u);
  // Exit clean-up: tray icons removed, windows hidden.
  EXPECT_EQ(run.platform->tray_.removeAllCalls, 1);
  EXPECT_TRUE(main->hiddenAtExit);
  EXPECT_EQ(run.stderrText, "");
}

// The fake writes its steps to a single journal, so the order between windows, tray and tasks can
// be compared as one list.
TEST(Startup, ExitHidesTheWindowsAndTheTrayFirstThenStopsTasksThenReleasesPagesAndWindows) {
  ProgramRun run;
  // Keeps the session alive beyond the program, so that the checks at the end see what the
  // clean-up did to it and not the effect of its destructor.
  std::shared_ptr<bridge::Session> session;
  run.instrument = [&session](Application& app) {
    app.platform().loop().post([&app, &session] {
      session = app.bridge().session(shell::Label{"main"});
      // Gives the session something to release; without it an empty resource table at the end
      // would prove nothing.
      EXPECT_TRUE(session->resources().add(std::make_shared<bridge::PageResource>()));
      (void)app.platform().loop().requestExit(std::nullopt);
    });
  };
  EXPECT_EQ(run(settings()), 0);
  // What the user sees goes first; tasks stop once hops already fail ("stop tasks", not
  // "… while running"), and before the pages and the windows are let go.
  EXPECT_EQ(run.platform->journal, (std::vector<std::string>{"hide main", "remove tray icons",
                                                             "stop tasks", "destroy windows"}));
  // The pointer is still null if the posted task never ran, and the next lines dereference it.
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->ended());
  EXPECT_EQ(session->resources().size(), 0u);
  EXPECT_TRUE(run.platform->windows_.windows.empty());
}

// Setup fails at the tray, after the window was made. The journal then holds the one entry "stop
// tasks": no hiding, no removal of icons and no destroying of windows.
TEST(Startup, FatalStartupStopsTasksButRunsNoCleanUp) {
  ProgramRun run;
  run.prepare = [](FakePlatform& p) { p.tray_.failWith = "no tray"; };
  EXPECT_NE(run(settings()), 0);
  EXPECT_EQ(run.platform->journal, (std::vector<std::string>{"stop tasks"}));
}

// Covers the one way out in which runProgram does not return: the fake's tasks are stuck, so the
// process itself is ended once the wait is over.
TEST(StartupDeathTest, ATaskStuckPastTheDeadlineEndsTheProcessWithTheExitStatus) {
  // This style starts the test binary again for the child process. Forking alone would copy a
  // process whose other threads might be holding locks at that moment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto stuckRun = [] {
    // If this returned normally, the death test would fail, because the statement has to end the
    // process.
    return runProgram(
        []() -> shell::Result<std::unique_ptr<shell::Platform>> {
          // Handed over directly, without ProgramRun: the run takes place in the child process,
          // where the test could not inspect the fake anyway.
          auto fake = std::make_unique<FakePlatform>();
          fake->tasks_.stuck = true;
          return std::unique_ptr<shell::Platform>(std::move(fake));
        },
        settings(),
        ProgramExtras{.beforeBuild = {}, .afterBuild = [](Application& app) {
                        app.platform().loop().post([&app] { (void)app.requestExit(0); });
                      }});
  };
  // The process ends right after the clean-up, with the exit status, destroying nothing.
  EXPECT_EXIT(stuckRun(), ::testing::ExitedWithCode(0), "did not finish in time");
}

TEST(Startup, APageMenuChoiceOfQuitReachesTheProgramsOwnMenuHandler) {
  ProgramRun run;
  // Stays false when the quit choice ends the loop before the second posted task gets its turn.
  // The two posts therefore have to run in the order in which they were made.
  bool loopWentOn = false;
  run.instrument = [&loopWentOn](Application& app) {
    app.platform().loop().post([&app] { app.dispatchMenuEvent(shell::MenuEvent{"quit"}); });
    // Runs only if nobody asked the loop to exit.
    app.platform().loop().post([&loopWentOn] { loopWentOn = true; });
  };
  EXPECT_EQ(run(settings()), 0);
  EXPECT_FALSE(loopWentOn) << "the tray's quit asked the loop to exit";
}

// Asks through the application with an explicit status, whereas the ready test asks the loop
// directly and gives none.
TEST(Startup, ExitRequestCarriesItsStatus) {
  ProgramRun run;
  run.instrument = [](Application& app) {
    app.platform().loop().post([&app] { (void)app.requestExit(0); });
  };
  EXPECT_EQ(run(settings()), 0);
}

// The window comes before the tray in setup, so a window that cannot be made leaves the tray
// without a single icon.
TEST(Startup, WindowCreationFailureIsFatalBeforeAnyTrayIcon) {
  ProgramRun run;
  run.prepare = [](FakePlatform& p) { p.windows_.failWith = "no display for you"; };
  EXPECT_NE(run(settings()), 0);
  // Compared as a whole: the platform's own message follows the prefix, and nothing else may be
  // printed.
  EXPECT_EQ(run.stderrText, "Failed to setup app: no display for you\n");
  EXPECT_TRUE(run.platform->tray_.specs.empty());
  // Fatal: no exit clean-up runs.
  EXPECT_EQ(run.platform->tray_.removeAllCalls, 0);
}

// The counterpart of the window failure: here the window exists, the tray fails, and the notice
// script must not have run. Together they fix the order window, tray, notice.
TEST(Startup, SetupStepFailureIsFatal) {
  ProgramRun run;
  run.prepare = [](FakePlatform& p) { p.tray_.failWith = "no tray"; };
  EXPECT_NE(run(settings()), 0);
  // rfind with position 0 can match only at the very start, so this is a "starts with" check; the
  // rest of the message is left open.
  EXPECT_EQ(run.stderrText.rfind("Failed to setup app: ", 0), 0u) << run.stderrText;
  auto main = run.platform->windows_.made.at(shell::Label{"main"});
  EXPECT_TRUE(main->view.scripts.empty()) << "the notice runs only after the tray";
}

// The context is built before the factory is called, so a version that cannot be parsed ends the
// start early. run.platform is still null here, which is why only the count and the text are
// checked.
TEST(Startup, ContextFailureEndsBeforeAnyPlatformOrWindow) {
  ProgramRun run;
  auto bad = settings();
  bad.version = "not-a-version";
  EXPECT_NE(run(bad), 0);
  EXPECT_EQ(run.factoryCalls, 0);
  EXPECT_NE(run.stderrText.find("not-a-version"), std::string::npos) << run.stderrText;
}

// Calls runProgram directly because the factory in ProgramRun does not fail. The text starts with
// "error while running application", unlike a setup failure, which has its own prefix.
TEST(Startup, PlatformFailureIsReportedAsARunFailure) {
  ::testing::internal::CaptureStderr();
  const int status = runProgram(
      []() -> shell::Result<std::unique_ptr<shell::Platform>> { return shell::fail("no display"); },
      settings());
  EXPECT_NE(status, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "error while running application: no display\n");
}

// The ownership a claim hands out; the test plays the other start through it.
using ShowRequest = std::function<void(const shell::ActivationToken&)>;
struct RecordedOwnership final : shell::InstanceOwnership {
  explicit RecordedOwnership(ShowRequest& show) : show(show) {}
  // The handler goes into the test's variable and not into this object, so the test can still call
  // it after the program has destroyed the ownership.
  void onShowRequested(ShowRequest handler) override { show = std::move(handler); }
  ShowRequest& show;
};

// Plays a complete second start against a running owner, once as a release build and once as a
// development build.
TEST(OneInstance, TheOwnerClaimsTheFolderItsWindowUsesAndAnotherStartBringsTheWindowBack) {
  for (const bool development : {false, true}) {
    SCOPED_TRACE(development ? "development build" : "release build");
    ProgramRun run;
    std::vector<shell::InstanceKey> keys;
    std::vector<shell::ActivationToken> claimedWith;
    ShowRequest showRequested;
    // The launcher's token, taken by the platform before its toolkit, goes with the claim.
    run.prepare = [](FakePlatform& p) { p.launch = {"launcher-of-this-start"}; };
    run.claim =
        [&](const shell::InstanceKey& key,
            const shell::ActivationToken& activation) -> shell::Result<shell::InstanceClaim> {
      keys.push_back(key);
      claimedWith.push_back(activation);
      // Answers as if this start were the first, with an ownership that leaves its handler in
      // showRequested.
      return shell::instance_claim::Owner{std::make_unique<RecordedOwnership>(showRequested)};
    };
    // Copied while the loop runs, because the exit hides the windows and a later look would show
    // the clean-up's state instead.
    shell::WindowState afterShow;
    shell::ActivationToken focusedWith;
    run.instrument = [&](Application& app) {
      app.platform().loop().post([&] {
        // The window is minimized and hidden first, so the request has both to undo.
        auto main = app.window(shell::Label{"main"});
        (void)main->minimize();
        (void)main->hide();
        // Called directly on the loop, and the state is read on the next line, so the handler has
        // to finish its work before it returns.
        showRequested({"launcher-of-the-second-start"});
        afterShow = main->state().value_or(shell::WindowState{});
        // The cast holds because the fake platform made this window.
        focusedWith = static_cast<FakeWindow&>(*main).focusedWith;
        (void)app.requestExit(0);
      });
    };
    auto build = settings();
    // Setting devUrl is what makes this a development build here. The identifier in the key stays
    // the same; only the profile folder changes, by the suffix ".dev".
    if (development) build.devUrl = "http://127.0.0.1:18423/";
    EXPECT_EQ(run(build), 0);
    // As the tray's Show: shown, unminimized, focused, with the other start's permission.
    EXPECT_TRUE(afterShow.visible);
    EXPECT_FALSE(afterShow.minimized);
    EXPECT_TRUE(afterShow.focused);
    EXPECT_EQ(focusedWith.text, "launcher-of-the-second-start");
    EXPECT_EQ(claimedWith, std::vector<shell::ActivationToken>{{"launcher-of-this-start"}});
    // The claim is made exactly once per start.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].identifier, "be.selvaro.desktop");
    // What the name protects is the profile the window really uses; a development build has
    // its own, apart from the installed program's.
    EXPECT_EQ(keys[0].profileFolder, run.platform->windows_.profiles.at(0).dataDirectory);
    EXPECT_EQ(keys[0].profileFolder, development ? "/home/test/.local/share/be.selvaro.desktop.dev"
                                                 : "/home/test/.local/share/be.selvaro.desktop");
    // A request after the application has gone does nothing.
    showRequested({});
  }
}

// Covers a claim handed over to the running instance, which ends quietly with 0, and one that
// fails, which ends with 1 and the reason on stderr.
TEST(OneInstance, AStartThatDoesNotOwnTheProfileMakesNoWindowAndNoTrayIcon) {
  struct Case {
    const char* name;
    shell::Result<shell::InstanceClaim> claimed;
    int status;
    std::string stderrText;
  };
  Case cases[] = {
      {"handed over", shell::instance_claim::HandedOver{}, 0, ""},
      {"no answer", shell::fail("another instance holds the profile and does not answer"), 1,
       "selvaro-desktop: another instance holds the profile and does not answer\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.claim = [&c](const shell::InstanceKey&, const shell::ActivationToken&) {
      // Moves the result out of the table, so each case can serve one run only and the loop needs
      // a reference to a non-const entry.
      return std::move(c.claimed);
    };
    EXPECT_EQ(run(settings()), c.status);
    EXPECT_EQ(run.stderrText, c.stderrText);
    // The platform can be read here because the factory runs even though the claim then ends the
    // start; what must be missing is the window and the icon.
    EXPECT_TRUE(run.platform->windows_.created.empty());
    EXPECT_TRUE(run.platform->tray_.specs.empty());
  }
}

// Both starts open their window and return 0; the reason that comes with the claim decides only
// whether a line is printed.
TEST(OneInstance, AnUnguardedStartRunsAndSaysWhyOnlyWhenSomethingFailed) {
  for (const std::string why : {"", "the session bus did not answer"}) {
    ProgramRun run;
    run.claim = [&why](const shell::InstanceKey&,
                       const shell::ActivationToken&) -> shell::Result<shell::InstanceClaim> {
      // Unguarded is a successful result, not a failure, so the start goes on without ownership.
      return shell::instance_claim::Unguarded{why};
    };
    run.instrument = [](Application& app) {
      app.platform().loop().post([&app] { (void)app.requestExit(0); });
    };
    EXPECT_EQ(run(settings()), 0);
    EXPECT_EQ(run.platform->windows_.created.size(), 1u);
    EXPECT_EQ(run.stderrText,
              why.empty()
                  ? ""
                  : "selvaro-desktop: running without the one-instance guard: " + why + "\n");
  }
}

TEST(ContextThread, RunsOnItsOwnThreadWithTheRequestedStack) {
  const auto caller = std::this_thread::get_id();
  std::thread::id builtOn;
  // The lambda writes builtOn through a reference to this stack frame, and the value is read only
  // after the call has returned with the result.
  auto ctx = buildContextOnThread([&]() -> shell::Result<AppContext> {
    builtOn = std::this_thread::get_id();
    // Deep enough to need more than the usual small thread stack would give.
    volatile char big[4 * 1024 * 1024];
    // Writing both ends of the volatile array, bytes 0 and 4194303, keeps it from being optimized
    // away and makes the thread really use about 4 MiB of stack.
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    return buildContext(settings());
  });
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_NE(builtOn, caller);
}

TEST(ContextThread, ThreadCreationFailureHasTheFatalText) {
  // No system can give a thread a stack this large.
  auto ctx = buildContextOnThread([] { return buildContext(settings()); }, std::size_t{1} << 62);
  // The second argument above replaces the stack size, here 2^62 bytes. The message is still
  // expected to say 8MiB, and only its start is compared, so further detail may follow.
  ASSERT_FALSE(ctx);
  EXPECT_EQ(ctx.error().message.rfind("unable to create thread with 8MiB stack", 0), 0u)
      << ctx.error().message;
}

// An error from the builder has to come back across the thread as an error. The check looks for
// "boom" anywhere, which leaves room for words around it.
TEST(ContextThread, BuildFailureIsReported) {
  auto ctx =
      buildContextOnThread([]() -> shell::Result<AppContext> { return shell::fail("boom"); });
  ASSERT_FALSE(ctx);
  EXPECT_NE(ctx.error().message.find("boom"), std::string::npos);
}

}  // namespace
}  // namespace selvaro::app

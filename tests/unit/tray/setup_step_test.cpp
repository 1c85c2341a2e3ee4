/*
 * Runs the program's setup step on a fake application and checks that the tray is built before the
 * download notice is evaluated, and that a tray error is returned and ends the step before the
 * notice.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "unit/tray/fakes.hpp"

namespace selvaro::program {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;
using testing::kInFront;
using ::testing::StartsWith;

TEST(ProgramSetupStep, BuildsTheTrayBeforeTheDownloadNotice) {
  FakeApp app;
  app.addMain(kInFront);
  const auto result = app::programSetupStep()(app);
  ASSERT_TRUE(result) << result.error().message;
  // Fatal, because the next lines index both entries.
  ASSERT_EQ(app.log.size(), 2u);
  EXPECT_EQ(app.log[0], "buildTray");
  EXPECT_THAT(app.log[1], StartsWith("eval:"));
}

TEST(ProgramSetupStep, TrayErrorsStopTheStepBeforeTheNotice) {
  FakeApp failingTray;
  failingTray.addMain(kInFront);
  failingTray.buildTrayFails = "no notification area";
  const auto trayFailed = app::programSetupStep()(failingTray);
  ASSERT_FALSE(trayFailed);
  EXPECT_EQ(trayFailed.error().message, "no notification area");
  EXPECT_THAT(failingTray.log, ElementsAre("buildTray"));

  // A missing icon stops the step earlier than a failing tray does: not even "buildTray" is
  // logged.
  FakeApp noIcon;
  noIcon.addMain(kInFront);
  noIcon.icon.reset();
  const auto iconMissing = app::programSetupStep()(noIcon);
  ASSERT_FALSE(iconMissing);
  EXPECT_EQ(iconMissing.error().message, "the application has no default window icon");
  EXPECT_TRUE(noIcon.log.empty());
}

}  // namespace
}  // namespace selvaro::program

// The test host: the real program, pointed at the test's server, with a control channel on
// standard input and output through which tests drive and inspect it, and a `test` module
// whose commands the tests call from the page.
#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"
#include "e2e/host/control_channel.hpp"
#include "e2e/host/test_modules.hpp"
#include "e2e/host/test_network.hpp"
#include "platform/gtk/gtk_platform.hpp"

namespace {

// The program's own rules, and one local grant for the test module that tests call.
class TestAccess final : public selvaro::bridge::AccessCheck {
 public:
  explicit TestAccess(std::shared_ptr<selvaro::bridge::AccessCheck> program)
      : program_(std::move(program)) {}
  std::optional<selvaro::bridge::Grants> resolve(const selvaro::bridge::CallSite& site) override {
    if (!site.command.starts_with("plugin:test|")) {
      return program_ ? program_->resolve(site) : std::nullopt;
    }
    return selvaro::bridge::Grants{
        {.remoteUrlPattern = {}, .windowPatterns = {"main"}, .webviewPatterns = {}, .scope = {}}};
  }

 private:
  std::shared_ptr<selvaro::bridge::AccessCheck> program_;
};

}  // namespace

int main() {
  selvaro::testing::installTestNetworkMonitor();
  auto build = selvaro::app::compiledBuildSettings();
  if (const char* url = std::getenv("SELVARO_TEST_URL"); url != nullptr && *url != '\0') {
    build.devUrl = url;
  }
  auto clock = std::make_shared<selvaro::testing::TestClock>();
  selvaro::app::ProgramExtras extras{
      .beforeBuild =
          [clock](selvaro::app::Assembly& assembly) {
            assembly.access = std::make_shared<TestAccess>(std::move(assembly.access));
            assembly.clock = [clock] { return clock->now(); };
          },
      .afterBuild =
          [clock](selvaro::app::Application& app) {
            // After the program's own modules, before any page exists.
            auto menus = [&app](const selvaro::shell::MenuEvent& event) {
              app.dispatchMenuEvent(event);
            };
            for (auto& module : selvaro::testing::testModules(app.platform().windows(), menus)) {
              if (!app.bridge().registerModule(std::move(module))) std::abort();
            }
            selvaro::testing::installControlChannel(app, clock);
          },
  };
  // One instance per profile, as the program: tests that share a home meet each other.
  const int status = selvaro::app::runProgram(
      [&build]() -> selvaro::shell::Result<std::unique_ptr<selvaro::shell::Platform>> {
        auto platform = selvaro::platform::gtk::GtkPlatform::create(build.desktopEntry);
        if (!platform) return std::unexpected(platform.error());
        return std::unique_ptr<selvaro::shell::Platform>(std::move(*platform));
      },
      build, extras, selvaro::platform::gtk::GtkPlatform::instanceClaim());
  // Asked for by exit tests: the exit went all the way through the program's own end, not
  // around it (a clean-up run inside a callback and then _Exit never gets here).
  if (std::getenv("SELVARO_TEST_REPORT_END") != nullptr) {
    std::fprintf(stderr, "test host: the run returned %d\n", status);
  }
  return status;
}

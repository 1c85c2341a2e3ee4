// The test host: the real program, pointed at the test's server, with a control channel on
// standard input and output through which tests drive and inspect it.
#include <cstdlib>

#include "app/startup.hpp"
#include "e2e/host/control_channel.hpp"
#include "platform/gtk/gtk_platform.hpp"

int main() {
  auto build = selvaro::app::compiledBuildSettings();
  if (const char* url = std::getenv("SELVARO_TEST_URL"); url != nullptr && *url != '\0') {
    build.devUrl = url;
  }
  return selvaro::app::runProgram(
      []() -> selvaro::shell::Result<std::unique_ptr<selvaro::shell::Platform>> {
        auto platform = selvaro::platform::gtk::GtkPlatform::create();
        if (!platform) return std::unexpected(platform.error());
        return std::unique_ptr<selvaro::shell::Platform>(std::move(*platform));
      },
      build, [](selvaro::app::Application& app) { selvaro::testing::installControlChannel(app); });
}

#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include "program/download_notice.hpp"
#include "program/downloads_command.hpp"
#include "program/tray.hpp"
#include "shell/log.hpp"
#include "shell/random.hpp"

namespace selvaro::app {
namespace {

// What every failure to run the application begins with.
constexpr std::string_view kRunFailed = "error while running application: ";

struct ContextJob {
  const std::function<shell::Result<AppContext>()>* build;
  std::optional<shell::Result<AppContext>> result;
};

void* contextThreadMain(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result = (*job->build)();
  return nullptr;
}

}  // namespace

std::expected<AppContext, FatalError> buildContextOnThread(
    const std::function<shell::Result<AppContext>()>& build, std::size_t stackSize) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stackSize);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &contextThreadMain, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(FatalError{std::string("unable to create thread with 8MiB stack: ") +
                                      std::generic_category().message(rc)});
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    const std::string why = job.result ? job.result->error().message : "no context was built";
    return std::unexpected(FatalError{"failed to build the application context: " + why});
  }
  return std::move(**job.result);
}

SetupStep programSetupStep() {
  return [](app::ProgramActions& app) -> shell::Result<> {
    if (auto tray = program::buildTray(app); !tray) return tray;
    program::evaluateDownloadNotice(app);
    return {};
  };
}

bridge::ProgramCommandHandler programCommandHandler(shell::Desktop& desktop,
                                                    shell::MonotonicClock clock) {
  // One command object for the whole run: the handler's copies share when it last showed.
  auto command = std::make_shared<program::DownloadsCommand>(desktop, std::move(clock));
  return [command](bridge::CommandContext&, bridge::Invocation& call) {
    if (call.command() != program::kOpenDownloadsFolder) return false;
    (void)command->run();
    call.resolve(nullptr);
    return true;
  };
}

namespace {

// The profile's one instance, claimed before any window, tray item or web view exists. The
// ownership, or the status this start ends with.
std::expected<std::unique_ptr<shell::InstanceOwnership>, int> claimProfile(
    const shell::ClaimInstance& claim, const AppContext& context, shell::Platform& platform) {
  shell::Desktop& desktop = platform.desktop();
  if (!claim) return nullptr;
  const auto folders = profileFolders(context.profileName, desktop.dataHome(), desktop.cacheHome());
  auto claimed = claim(shell::InstanceKey{context.settings.identifier, folders.data},
                       platform.launchActivation());
  if (!claimed) {
    shell::log::line(claimed.error().message);
    return std::unexpected(1);
  }
  if (auto* owner = std::get_if<shell::instance_claim::Owner>(&*claimed)) {
    return std::move(owner->ownership);
  }
  if (auto* unguarded = std::get_if<shell::instance_claim::Unguarded>(&*claimed)) {
    if (!unguarded->why.empty()) {
      shell::log::line("running without the one-instance guard: " + unguarded->why);
    }
    return nullptr;
  }
  // Handed over: the running instance shows its window; this start has nothing more to do.
  return std::unexpected(0);
}

}  // namespace

int runProgram(const PlatformFactory& makePlatform, const BuildSettings& build,
               const ProgramExtras& extras, const shell::ClaimInstance& claimInstance) {
  // The shell's defaults: the per-run invoke key from the system's random source.
  auto key = bridge::InvokeKey::generate(&shell::systemRandom);
  if (!key) {
    shell::log::fatal(std::string(kRunFailed) + key.error().message);
    return 1;
  }
  Assembly assembly{
      .key = std::move(*key),
      .setup = programSetupStep(),
      .access = {},
  };
  auto context = buildContextOnThread([&build] { return buildContext(build); });
  if (!context) {
    shell::log::fatal(context.error().message);
    return 1;
  }
  // The compiled-in allow-list comes with the context.
  assembly.access = context->accessRules;
  if (extras.beforeBuild) extras.beforeBuild(assembly);
  auto platform = makePlatform();
  if (!platform) {
    shell::log::fatal(std::string(kRunFailed) + platform.error().message);
    return 1;
  }
  // Declared before the application, so it goes after it.
  auto ownership = claimProfile(claimInstance, *context, **platform);
  if (!ownership) return ownership.error();
  auto application = Application::build(**platform, std::move(*context), std::move(assembly));
  if (!application) {
    shell::log::fatal(std::string(kRunFailed) + application.error().message);
    return 1;
  }
  if (*ownership) (*ownership)->onShowRequested((*application)->showRequestHandler());
  if (extras.afterBuild) extras.afterBuild(**application);
  auto status = (*application)->run();
  if (!status) shell::log::fatal(status.error().message);
  const int code = status ? *status : 1;
  if ((*application)->tasksAbandoned()) {
    // A task is stuck in a system call and may still touch the application or the platform:
    // end here, without running a destructor under its feet.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  // The application (and with it the bridge) goes first, then the platform.
  application->reset();
  return code;
}

}  // namespace selvaro::app

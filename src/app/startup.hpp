#pragma once

#include <cstddef>
#include <expected>
#include <functional>

#include "app/application.hpp"
#include "app/context.hpp"
#include "shell/clock.hpp"
#include "shell/instance.hpp"
#include "shell/platform.hpp"

namespace selvaro::app {

inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

// Builds the context on a thread of its own with the given stack, and waits for it.
std::expected<AppContext, FatalError> buildContextOnThread(
    const std::function<shell::Result<AppContext>()>& build,
    std::size_t stackSize = kContextThreadStack);

// The program's setup step: the tray first, then the download notice in `main`.
SetupStep programSetupStep();

// The program's own command handler: `open_downloads_folder`, nothing else, which shows the
// folder at most once per program::kShowFolderInterval of `clock`.
bridge::ProgramCommandHandler programCommandHandler(
    shell::Desktop& desktop, shell::MonotonicClock clock = shell::systemMonotonicClock());

// Hooks for test hosts: adjust the assembly before the build, attach after it.
struct ProgramExtras {
  std::function<void(Assembly&)> beforeBuild;
  std::function<void(Application&)> afterBuild;
};

// Makes the desktop platform (event loop, windows, tray, services) once the context exists.
using PlatformFactory = std::function<shell::Result<std::unique_ptr<shell::Platform>>()>;

// The whole start-up and run. Returns the process exit status; fatal errors have been written
// to standard error. With `claimInstance`, the start claims its profile once the platform
// exists and before anything shows: a start that finds the profile's instance running hands
// over to it and ends with 0, one whose instance does not answer ends non-zero. Without it the
// start runs unguarded.
int runProgram(const PlatformFactory& makePlatform, const BuildSettings& build,
               const ProgramExtras& extras = {}, const shell::ClaimInstance& claimInstance = {});

}  // namespace selvaro::app

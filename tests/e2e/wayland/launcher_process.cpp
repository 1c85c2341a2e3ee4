/*
 * Runs the launcher as a child process with its standard input and output on two pipes and speaks
 * a line protocol with it. start() spawns it and hands it out only after its first line reads
 * "ready"; token() then writes a request line and takes the next line as the answer. Both read
 * through nextLine(), which keeps surplus bytes in seen_ for the next call. The destructor closes
 * the input first, then drains, stops and reaps the child.
 */
#include "e2e/wayland/launcher_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace selvaro::testing {

std::unique_ptr<LauncherProcess> LauncherProcess::start(std::chrono::milliseconds timeout) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0 and 1 lose close-on-exec, so the child keeps only these two; the original
  // pipe descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string binary = SELVARO_ACTIVATION_LAUNCHER;
  std::vector<char*> argv{binary.data(), nullptr};
  std::unique_ptr<LauncherProcess> launcher(new LauncherProcess());
  const int rc =
      posix_spawn(&launcher->pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  // The child's ends are closed here too: while this process held a write end of the output pipe,
  // a read would never see its end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // Stored before rc is checked, so the destructor closes both ends on a failed spawn as well.
  launcher->input_ = in[1];
  launcher->output_ = out[0];
  if (rc != 0) {
    // Keeps the destructor from signalling or waiting for a child that was never started.
    launcher->pid_ = -1;
    return nullptr;
  }
  if (launcher->nextLine(timeout) != "ready") return nullptr;
  return launcher;
}

LauncherProcess::~LauncherProcess() {
  // The end of its input ends it; a launcher stuck on the compositor is stopped.
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) {
    pollfd fd{output_, POLLIN, 0};
    // Ends at end of output or after 5 seconds of silence. Until waitpid reaps the child its pid
    // cannot be reused, so the signal cannot hit another process.
    while (::poll(&fd, 1, 5000) > 0) {
      char buffer[512];
      if (::read(output_, buffer, sizeof buffer) <= 0) break;
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> LauncherProcess::token(std::chrono::milliseconds timeout) {
  const std::string request = "token\n";
  if (::write(input_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  const auto line = nextLine(timeout);
  // "token " is 6 characters: "token abc" yields "abc", while a bare "token " counts as no token.
  if (!line || !line->starts_with("token ") || line->size() == 6) return std::nullopt;
  return line->substr(6);
}

std::optional<std::string> LauncherProcess::nextLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Buffered lines come before the deadline check, so one already read is returned even when no
    // time is left.
    if (const auto end = seen_.find('\n'); end != std::string::npos) {
      std::string line = seen_.substr(0, end);
      seen_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    seen_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace selvaro::testing

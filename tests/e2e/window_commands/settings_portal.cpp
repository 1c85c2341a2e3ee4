#include "e2e/window_commands/settings_portal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace selvaro::testing {

std::unique_ptr<SettingsPortal> SettingsPortal::start(const std::vector<std::string>& arguments) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string python = "/usr/bin/python3";
  std::string script = SELVARO_SOURCE_DIR "/tests/e2e/window_commands/settings_portal.py";
  std::vector<std::string> words = arguments;
  std::vector<char*> argv{python.data(), script.data()};
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::unique_ptr<SettingsPortal> portal(new SettingsPortal());
  const int rc =
      posix_spawn(&portal->pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  portal->input_ = in[1];
  portal->output_ = out[0];
  if (rc != 0) {
    portal->pid_ = -1;
    return nullptr;
  }
  if (!portal->waitForLine("ready")) return nullptr;
  return portal;
}

SettingsPortal::~SettingsPortal() {
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

bool SettingsPortal::change(int scheme) {
  const std::string line = std::to_string(scheme) + "\n";
  if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  return waitForLine("changed " + std::to_string(scheme));
}

bool SettingsPortal::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Whole lines are consumed in order, so a line printed again later is waited for anew.
    for (std::size_t end; (end = seen_.find('\n')) != std::string::npos;) {
      const bool found = seen_.compare(0, end, line) == 0 && end == line.size();
      seen_.erase(0, end + 1);
      if (found) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace selvaro::testing

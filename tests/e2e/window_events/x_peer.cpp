#include "e2e/window_events/x_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace selvaro::testing {

std::unique_ptr<XPeer> XPeer::start() {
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
  std::string script = SELVARO_SOURCE_DIR "/tests/e2e/window_events/x_peer.py";
  std::vector<char*> argv{python.data(), script.data(), nullptr};
  std::unique_ptr<XPeer> peer(new XPeer());
  const int rc = posix_spawn(&peer->pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  peer->input_ = in[1];
  peer->output_ = out[0];
  if (rc != 0) {
    peer->pid_ = -1;
    return nullptr;
  }
  if (peer->nextLine(10s) != "ready") return nullptr;
  return peer;
}

XPeer::~XPeer() {
  if (input_ >= 0) ::close(input_);  // the end of its input ends it
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> XPeer::ask(const std::string& command,
                                      std::chrono::milliseconds timeout) {
  const std::string line = command + "\n";
  if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return std::nullopt;
  }
  return nextLine(timeout);
}

std::optional<std::string> XPeer::nextLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (std::size_t end; (end = seen_.find('\n')) != std::string::npos;) {
      std::string line = seen_.substr(0, end);
      seen_.erase(0, end + 1);
      if (line == "served") {
        ++served_;
        continue;
      }
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    seen_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace selvaro::testing

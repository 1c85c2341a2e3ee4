/*
 * Runs a Python script as a child process with a pipe on each side and exchanges text lines with
 * it. start spawns the child and returns the peer only once the line "ready" has come. Reading
 * goes through nextLine, which keeps bytes beyond the returned line in seen_ for later calls, and
 * waitForLine is built on it. The destructor ends the child and reaps it.
 */
#include "support/python_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace selvaro::testing {

std::unique_ptr<PythonPeer> PythonPeer::start(const std::string& script,
                                              const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds timeout) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The descriptors made by dup2 do not inherit O_CLOEXEC, so the child keeps its standard input
  // and output while the original pipe ends close on exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string python = "/usr/bin/python3";
  std::string path = SELVARO_SOURCE_DIR "/tests/" + script;
  // A copy, because argv needs writable char pointers. They point into these strings, which must
  // stay unchanged until the spawn.
  std::vector<std::string> words = arguments;
  std::vector<char*> argv{python.data(), path.data()};
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::unique_ptr<PythonPeer> peer(new PythonPeer());
  const int rc = posix_spawn(&peer->pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent must close its copies of the child's ends: with out[1] still open here, read would
  // not report end of output when the script exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // Stored before rc is checked, so that the destructor closes both on the failure paths too.
  peer->input_ = in[1];
  peer->output_ = out[0];
  if (rc != 0) {
    peer->pid_ = -1;
    return nullptr;
  }
  // Returning here destroys peer, which also stops the script that did not get ready.
  if (!peer->waitForLine("ready", timeout)) return nullptr;
  return peer;
}

PythonPeer::~PythonPeer() {
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

bool PythonPeer::send(const std::string& line) {
  const std::string text = line + "\n";
  // A short write counts as a failure and is not continued.
  return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> PythonPeer::nextLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Buffered lines come first, so even a zero timeout returns one already read. With "a\nb" in
    // seen_ the result is "a" and "b" stays.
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
    // End of output gives the same nullopt as a timeout.
    if (n <= 0) return std::nullopt;
    seen_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool PythonPeer::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // One deadline covers all the lines skipped. Clamping to 0 still lets nextLine hand out lines
    // it has buffered.
    const auto next = nextLine(std::max(left, std::chrono::milliseconds(0)));
    if (!next) return false;
    if (*next == line) return true;
  }
}

}  // namespace selvaro::testing

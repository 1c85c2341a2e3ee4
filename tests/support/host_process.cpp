/*
 * Runs a child process on three pipes and turns its stdin and stdout into request and reply calls.
 * start() builds the environment, spawns the binary and starts two reader threads: one parses
 * stdout lines into replies_, the other collects stderr. request() numbers a message, writes it as
 * one line and sleeps on changed_ until the reply with that number arrives, stdout closes or time
 * runs out; the page and window operations are wrappers over it. mutex_ guards what the readers
 * share with callers.
 */
#include "support/host_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

extern char** environ;

namespace selvaro::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "selvaro-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  if (std::getenv("SELVARO_KEEP_TEST_DIRS") == nullptr) std::filesystem::remove_all(path_, ec);
}

std::unique_ptr<HostProcess> HostProcess::start(HostOptions options) {
  // A map gives each name one value, so later assignments replace inherited ones: first the home
  // folders, then the test address, and extraEnv last, which can override them all.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (!options.home.empty()) {
    const std::filesystem::path home = options.home;
    for (const char* sub : {".local/share", ".cache", ".config", "Downloads"}) {
      std::filesystem::create_directories(home / sub);
    }
    env["HOME"] = options.home;
    env["XDG_DATA_HOME"] = (home / ".local/share").string();
    env["XDG_CACHE_HOME"] = (home / ".cache").string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
  }
  env["SELVARO_TEST_URL"] = options.url;
  for (auto& [key, value] : options.extraEnv) env[key] = value;

  std::vector<std::string> envStrings;
  for (auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into envStrings, so they are taken only once it is complete; growing it
  // could move the strings.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string binary = options.binary.empty() ? SELVARO_E2E_HOST : options.binary;
  std::vector<char*> argv{binary.data(), nullptr};

  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of the child, which gets only the copies made on 0,
  // 1 and 2. Otherwise it would hold the write end of its own stdin and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  auto host = std::unique_ptr<HostProcess>(new HostProcess());
  const int rc =
      posix_spawn(&host->pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent then drops its copies of the child's ends; while it held the write ends of stdout
  // and stderr, the readers would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) return nullptr;
  host->stdinFd_ = in[1];
  host->stdoutFd_ = out[0];
  host->stderrFd_ = err[0];
  // The threads keep the raw address, which stays valid when the unique_ptr is moved to the
  // caller; the destructor joins them before the object goes.
  host->stdoutReader_ = std::thread([h = host.get()] { h->readStdout(); });
  host->stderrReader_ = std::thread([h = host.get()] { h->readStderr(); });
  return host;
}

HostProcess::~HostProcess() {
  // A zero timeout still polls once, so a child that has already ended is reaped here and not
  // signalled.
  if (!wait(0ms)) {
    kill();
    wait(10s);
  }
  if (stdinFd_ >= 0) ::close(stdinFd_);
  // Both readers are joined before their descriptors are closed, since they read from them until
  // the end.
  if (stdoutReader_.joinable()) stdoutReader_.join();
  if (stderrReader_.joinable()) stderrReader_.join();
  ::close(stdoutFd_);
  ::close(stderrFd_);
}

void HostProcess::readStdout() {
  std::string buffer;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t nl;
    // One read may bring several lines or part of one. With {"id":1 in one chunk and } plus a
    // newline in the next, the first part waits in buffer until the line is whole.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      auto line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      // Parsing without exceptions lets lines that are not JSON be skipped.
      if (parsed.is_discarded()) continue;
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(parsed));
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  stdoutClosed_ = true;
  changed_.notify_all();
}

void HostProcess::readStderr() {
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(stderrFd_, chunk, sizeof chunk);
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    stderr_.append(chunk, static_cast<std::size_t>(n));
  }
  std::lock_guard lock(mutex_);
  // Wakes wait(), which holds back the exit status until the last output is in.
  stderrClosed_ = true;
  changed_.notify_all();
}

std::string HostProcess::stderrText() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

std::expected<nlohmann::json, std::string> HostProcess::request(nlohmann::json message,
                                                                std::chrono::milliseconds timeout) {
  int id;
  {
    std::lock_guard lock(mutex_);
    // Numbers start at 1 and are not reused, so a late reply to a request that timed out cannot be
    // taken for the answer to a newer one.
    id = nextId_++;
  }
  message["id"] = id;
  const std::string line = message.dump() + "\n";
  if (::write(stdinFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return std::unexpected("cannot write to the host");
  }
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
      if (it->value("id", 0) == id) {
        auto reply = std::move(*it);
        replies_.erase(it);
        // A reply without "ok" counts as a failure.
        if (!reply.value("ok", false)) return std::unexpected(reply.value("error", std::string()));
        return reply.value("value", nlohmann::json());
      }
    }
    // Checked after the queue, so a reply that arrived just before the exit is still delivered.
    if (stdoutClosed_) return std::unexpected("the host has exited");
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return std::unexpected("no reply from the host in time");
    }
  }
}

bool HostProcess::waitLoaded(std::chrono::milliseconds timeout) {
  return request({{"op", "loaded"}}, timeout).has_value();
}

std::expected<nlohmann::json, std::string> HostProcess::eval(const std::string& body,
                                                             std::chrono::milliseconds timeout) {
  return request({{"op", "eval"}, {"js", body}}, timeout);
}

std::string HostProcess::invokeKey() {
  auto reply = request({{"op", "invoke-key"}});
  return reply && reply->is_string() ? reply->get<std::string>() : std::string();
}

bool HostProcess::recordBridgeRequests() {
  return request({{"op", "record-bridge-requests"}}).has_value();
}

nlohmann::json HostProcess::bridgeRequests() {
  auto reply = request({{"op", "bridge-requests"}});
  return reply ? *reply : nlohmann::json();
}

WindowState HostProcess::window() {
  WindowState state;
  auto reply = request({{"op", "window"}});
  // No answer and a null answer look the same to the caller: exists stays false and the other
  // fields keep their defaults.
  if (!reply || reply->is_null()) return state;
  state.exists = true;
  state.title = reply->value("title", "");
  state.width = reply->value("width", 0);
  state.height = reply->value("height", 0);
  state.minWidth = reply->value("minWidth", 0);
  state.minHeight = reply->value("minHeight", 0);
  state.visible = reply->value("visible", false);
  state.minimized = reply->value("minimized", false);
  state.active = reply->value("active", false);
  state.iconIsDefault = reply->value("iconIsDefault", false);
  return state;
}

bool HostProcess::closeWindow() {
  return request({{"op", "close"}}).has_value();
}

std::optional<int> HostProcess::wait(std::chrono::milliseconds timeout) {
  // The status is kept because a reaped child cannot be waited for a second time.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A signal is reported the way shells do it: SIGKILL is 9, so a killed host gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What it wrote last may still be in the pipe: read it before anyone asks for it. The
      // web processes share the pipe and close it as they follow their parent out.
      std::unique_lock lock(mutex_);
      // Bounded, so a process that still holds the pipe delays the result by at most five seconds.
      changed_.wait_for(lock, 5s, [this] { return stderrClosed_; });
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void HostProcess::kill() {
  // Once reaped, the process number may belong to another process, so no signal is sent.
  if (!status_) ::kill(pid_, SIGKILL);
}

bool waitForPage(HostProcess& host, const std::string& condition,
                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // A page being replaced may not answer; the next round asks the new one.
    auto result = host.eval("return Boolean(" + condition + ");", 5s);
    // Errors and timeouts count as not yet true. An evaluation begun just before the deadline may
    // run past it by its own five seconds.
    if (result && *result == true) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

}  // namespace selvaro::testing

#pragma once

// Starts the test host (the real program with a control channel on stdin/stdout) and talks
// to it: evaluate script in the page of `main`, query the window, close it, wait for exit.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace selvaro::testing {

using namespace std::chrono_literals;

struct HostOptions {
  std::string url;   // start address and local-origin base
  std::string home;  // HOME; XDG data, cache, config and download folders live below it
  std::vector<std::pair<std::string, std::string>> extraEnv;
  std::string binary;  // defaults to the test host
};

struct WindowState {
  bool exists = false;
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool visible = false;
  bool minimized = false;
  bool active = false;
  bool iconIsDefault = false;
};

// A private folder for one test, removed with the object unless the test asked to keep it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class HostProcess {
 public:
  static std::unique_ptr<HostProcess> start(HostOptions options);
  ~HostProcess();

  // Waits until the first document of `main` has finished loading.
  bool waitLoaded(std::chrono::milliseconds timeout = 30s);
  // Runs `body` as the body of an async function in the page of `main`; its resolved value.
  std::expected<nlohmann::json, std::string> eval(const std::string& body,
                                                  std::chrono::milliseconds timeout = 15s);
  WindowState window();
  // Asks `main` to close as the title bar's close button would.
  bool closeWindow();
  // The run's invoke key, from the host: page code never has it, so a test needs it to prove
  // what a page cannot do with it. Empty when the host does not answer.
  std::string invokeKey();
  // Starts a fresh log of the bridge requests `main` starts (the custom protocol's); then
  // bridgeRequests() returns their addresses, in order.
  bool recordBridgeRequests();
  nlohmann::json bridgeRequests();
  // Sends one raw control request and returns the reply.
  std::expected<nlohmann::json, std::string> request(nlohmann::json message,
                                                     std::chrono::milliseconds timeout = 15s);

  // The exit status, or nullopt when the process is still running after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout = 15s);
  void kill();
  pid_t pid() const { return pid_; }
  std::string stderrText() const;

 private:
  HostProcess() = default;
  void readStdout();
  void readStderr();

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::optional<int> status_;
  int nextId_ = 1;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<nlohmann::json> replies_;
  bool stdoutClosed_ = false;
  bool stderrClosed_ = false;
  std::string stderr_;
  std::thread stdoutReader_;
  std::thread stderrReader_;
};

// Polls `condition` (a page expression) until it is true; false when the time runs out. Safe
// while the page navigates: an evaluation the replaced document never answers is asked again.
bool waitForPage(HostProcess& host, const std::string& condition,
                 std::chrono::milliseconds timeout = 30s);

}  // namespace selvaro::testing

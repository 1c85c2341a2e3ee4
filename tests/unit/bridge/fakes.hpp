#pragma once

// Small stand-ins for the shell: a main thread driven by the test, a task runner that runs
// its work on a separate thread, a web view that records scripts and a recording responder.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/access.hpp"
#include "fakes/recording_webview.hpp"
#include "shell/main_thread.hpp"
#include "shell/protocol.hpp"
#include "shell/task_runner.hpp"
#include "shell/webview.hpp"

namespace selvaro::bridge::testing {

class FakeMainThread final : public shell::MainThread {
 public:
  void post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
  }
  bool isCurrent() const override { return std::this_thread::get_id() == owner_; }
  std::thread::id id() const { return owner_; }

  std::size_t pendingCount() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Waits, without running anything, until some work has been posted.
  bool waitForPending(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
  }

  // Runs posted work until the queue is empty.
  void drain() {
    while (auto work = next(std::chrono::milliseconds(0))) work();
  }
  // Runs posted work as it arrives until done() holds or the time is up.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // In short slices, so a condition that turns true without posted work is seen soon.
      if (auto work = next(std::min(left, std::chrono::milliseconds(10)))) work();
    }
    return true;
  }

 private:
  std::function<void()> next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, wait, [this] { return !queue_.empty(); });
    if (queue_.empty()) return {};
    auto work = std::move(queue_.front());
    queue_.pop_front();
    return work;
  }

  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

// Holds spawned work until the test runs it, on a worker thread of its own. Like a pool, it
// refuses work once stopped or once `capacity` tasks wait.
class FakeTaskRunner final : public shell::TaskRunner {
 public:
  bool spawn(std::function<void()> work) override {
    if (stopped_ || pending_.size() >= capacity) return false;
    pending_.push_back(std::move(work));
    return true;
  }
  // Drops what has not run, as a stopping pool does.
  bool stop(std::chrono::milliseconds) override {
    stopped_ = true;
    auto dropped = std::move(pending_);
    pending_.clear();
    return true;
  }
  std::size_t pending() const { return pending_.size(); }
  void runOnWorker() {
    auto work = std::move(pending_);
    pending_.clear();
    std::thread worker([&] {
      workerId_ = std::this_thread::get_id();
      for (auto& item : work) item();
      work.clear();  // invocations die here, off the main thread
    });
    worker.join();
  }
  std::thread::id workerId() const { return workerId_; }

  std::size_t capacity = shell::kMaxQueuedTasks;

 private:
  std::vector<std::function<void()>> pending_;
  std::thread::id workerId_;
  bool stopped_ = false;
};

using FakeWebView = selvaro::testing::RecordingWebView;

class RecordingResponder final : public shell::ProtocolResponder {
 public:
  void respond(shell::ProtocolResponse response) override {
    std::lock_guard lock(mutex_);
    responses.push_back(std::move(response));
    threads.push_back(std::this_thread::get_id());
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return responses.size();
  }

  std::vector<shell::ProtocolResponse> responses;
  std::vector<std::thread::id> threads;

 private:
  std::mutex mutex_;
};

// Allows local callers in the window "main", like the shipped rules; records every question.
class FakeAccess final : public AccessCheck {
 public:
  struct Question {
    std::string command;
    std::string window;
    std::string webview;
    bool local;
  };

  std::optional<Grants> resolve(const CallSite& site) override {
    questions.push_back(
        {std::string(site.command), site.window.value, site.webview.value, site.origin.isLocal()});
    if (denyAll || !site.origin.isLocal() || site.window.value != "main") return std::nullopt;
    return Grants{kMainGrant};
  }

  static inline const CommandGrant kMainGrant{
      .remoteUrlPattern = {}, .windowPatterns = {"main"}, .webviewPatterns = {}, .scope = {}};

  bool denyAll = false;
  std::vector<Question> questions;
};

}  // namespace selvaro::bridge::testing

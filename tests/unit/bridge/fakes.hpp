#pragma once

// Small stand-ins for the shell: a main thread driven by the test, a task runner that runs
// its work on a separate thread, a web view that records scripts and a recording responder.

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
      if (auto work = next(left)) work();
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

// Holds spawned work until the test runs it, on a worker thread of its own.
class FakeTaskRunner final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()> work) override { pending_.push_back(std::move(work)); }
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

 private:
  std::vector<std::function<void()>> pending_;
  std::thread::id workerId_;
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

  bool allows(std::string_view command, const shell::Label& window, const shell::Label& webview,
              const CallOrigin& origin) override {
    questions.push_back({std::string(command), window.value, webview.value, origin.isLocal()});
    if (denyAll) return false;
    return origin.isLocal() && window.value == "main";
  }

  bool denyAll = false;
  std::vector<Question> questions;
};

}  // namespace selvaro::bridge::testing

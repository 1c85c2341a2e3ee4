#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "shell/main_thread.hpp"
#include "shell/result.hpp"
#include "shell/task_runner.hpp"

namespace selvaro::bridge {

// What one web view's calls received and not yet answered hold: how many, and their input bytes.
struct InFlight {
  std::atomic<std::size_t> calls{0};
  std::atomic<std::size_t> bytes{0};
};

// One call a web view's page made that has not been answered yet; it ends with its last copy.
class CallTicket {
 public:
  CallTicket(std::shared_ptr<InFlight> count, std::size_t bytes)
      : count_(std::move(count)), bytes_(bytes) {}
  ~CallTicket() {
    count_->calls.fetch_sub(1, std::memory_order_acq_rel);
    count_->bytes.fetch_sub(bytes_, std::memory_order_acq_rel);
  }
  CallTicket(const CallTicket&) = delete;
  CallTicket& operator=(const CallTicket&) = delete;

 private:
  std::shared_ptr<InFlight> count_;
  std::size_t bytes_;
};
using CallTicketPtr = std::shared_ptr<const CallTicket>;

// The calls of one web view, in the order they arrived. Reading page input that may take long
// (a large body or message) runs on a reader thread, so the main thread never stalls on it;
// each call then goes on on the main thread after every call that arrived before it, so a
// page's `listen` still precedes its `emit`. Small input with nothing waiting before it is read
// at once. Thread contract: submit() on the main thread; tickets from any thread.
class CallLane {
 public:
  // What to do on the main thread once the input is read.
  using Continue = std::function<void()>;
  // Reads the input; runs on the reader thread (or at once). Holds nothing that may die first.
  using Read = std::function<Continue()>;

  // `owner` keeps the lane alive while its reading runs (the session that holds the lane).
  void submit(std::shared_ptr<void> owner, std::size_t inputBytes, Read read,
              shell::MainThread& main, shell::TaskRunner& reader);

  // A ticket for one more call of `bytes` of input, or the refusal's text when the calls or
  // the bytes in flight would go over the limits.
  shell::Result<CallTicketPtr> admit(std::size_t bytes);
  std::size_t callsInFlight() const { return inFlight_->calls.load(std::memory_order_acquire); }

 private:
  std::size_t waiting_ = 0;  // calls handed to the reader and not yet gone on; main thread only
  std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
};

}  // namespace selvaro::bridge

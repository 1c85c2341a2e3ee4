#include "bridge/call_lane.hpp"

#include <string>
#include <utility>

#include "bridge/limits.hpp"

namespace selvaro::bridge {

void CallLane::submit(std::shared_ptr<void> owner, std::size_t inputBytes, Read read,
                      shell::MainThread& main, shell::TaskRunner& reader) {
  if (waiting_ == 0 && inputBytes <= limits::kInlineReadBytes) {
    read()();
    return;
  }
  ++waiting_;
  // One reader thread takes the reads in order, and each hands its call back to the main
  // thread's queue, which keeps that order.
  const bool queued = reader.spawn([this, owner, read = std::move(read), &main]() mutable {
    Continue next = read();
    main.post([this, owner = std::move(owner), next = std::move(next)] {
      --waiting_;
      next();
    });
  });
  // Refused when the reader has stopped (the bridge is going) or is full: the read was dropped,
  // and with it what would have answered (a request then finishes as a failed load).
  if (!queued) --waiting_;
}

shell::Result<CallTicketPtr> CallLane::admit(std::size_t bytes) {
  auto& count = *inFlight_;
  const std::size_t calls = count.calls.fetch_add(1, std::memory_order_acq_rel) + 1;
  const std::size_t held = count.bytes.fetch_add(bytes, std::memory_order_acq_rel) + bytes;
  // Made first, so the refusal below gives both back.
  auto ticket = std::make_shared<const CallTicket>(inFlight_, bytes);
  if (calls > limits::kCallsInFlight) {
    return shell::fail("too many calls of this page are in flight (limit " +
                       std::to_string(limits::kCallsInFlight) + ")");
  }
  if (held > limits::kBytesInFlight) {
    return shell::fail("too much data of this page's calls is in flight (limit " +
                       std::to_string(limits::kBytesInFlight) + " bytes)");
  }
  return ticket;
}

}  // namespace selvaro::bridge

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "bridge/answer.hpp"
#include "shell/document.hpp"

namespace selvaro::bridge {

// One custom-protocol call as its document named it.
struct ProtocolCallKey {
  shell::DocumentId document;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;

  friend auto operator<=>(const ProtocolCallKey&, const ProtocolCallKey&) = default;
};

// The custom-protocol calls of one web view's documents, so that each runs once. When the
// engine stops a call's load (a navigation under way does), the page sees the same failure as a
// scheme its policy blocks, and its send script sends the call again over the host
// channel under the same ids. A call the host received already is then not run again: its
// answer, when it comes, goes by script instead, and one answered already is answered with an
// error. A copy the host had not received over the custom protocol runs, and if the custom
// protocol's request comes after all, that one does not. Kept: the calls still running (bounded
// by the calls in flight), the last kAnsweredKept answered ones and the last kAnsweredKept
// copies that ran. Thread contract: any thread, under one lock.
class ProtocolCalls {
 public:
  using Deliver = std::function<void(BridgeAnswer)>;
  static constexpr std::size_t kAnsweredKept = 1024;

  enum class Resend {
    NotSeen,   // no such call came over the custom protocol: a call of its own, to run
    Waiting,   // it is still running; its answer will go by the delivery given
    Answered,  // it has been answered, into the load the engine stopped
  };

  // A call came over the custom protocol. False when its copy came over the host channel first
  // (and ran): the page stopped waiting for this one before the host had read it.
  bool received(const ProtocolCallKey& key);
  // Its answer is ready: the delivery it goes by when the page sent it again meanwhile, else
  // none (it goes over the custom protocol).
  std::optional<Deliver> answering(const ProtocolCallKey& key);
  // A call came over the host channel under these ids after the custom protocol failed for it.
  Resend resent(const ProtocolCallKey& key, Deliver deliver);
  void dropDocument(const shell::DocumentId& document);
  void clear();

 private:
  mutable std::mutex mutex_;
  // Running calls, with the delivery of their resent copy once one came.
  std::map<ProtocolCallKey, std::optional<Deliver>> running_;
  // Calls answered over the custom protocol, and copies that ran as calls of their own, the last
  // kAnsweredKept of each.
  struct Remembered {
    std::set<ProtocolCallKey> keys;
    std::deque<ProtocolCallKey> order;  // oldest first

    void add(const ProtocolCallKey& key);
    void drop(const shell::DocumentId& document);
  };
  Remembered answered_;
  Remembered ranAsCopies_;
};

}  // namespace selvaro::bridge

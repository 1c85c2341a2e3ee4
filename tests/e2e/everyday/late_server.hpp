#pragma once

// A loopback port that refuses connections, as a server down for maintenance does, until it is
// opened; from then on it relays every connection to a test server. In between it may accept
// connections and drop them unanswered, counting them, as a server that is not ready yet.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selvaro::testing {

class LateServer {
 public:
  explicit LateServer(std::uint16_t backendPort);
  ~LateServer();
  LateServer(const LateServer&) = delete;
  LateServer& operator=(const LateServer&) = delete;

  std::string url(const std::string& path = "/") const;
  // The server comes up: connections are accepted and relayed from now on.
  void open();
  // Connections are accepted and dropped at once, until open().
  void drop();
  int dropped() const { return dropped_; }

 private:
  void listen();
  void acceptLoop();
  void relay(int client);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t backend_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> relaying_{false};
  std::atomic<int> dropped_{0};
  std::mutex mutex_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace selvaro::testing

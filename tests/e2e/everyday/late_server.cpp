/*
 * Holds one bound socket for its whole life, so the URL is valid before anything listens on it.
 * Once listening starts, a single acceptor thread reads an atomic flag for each connection and
 * either closes it or gives it a relay thread, which copies bytes both ways to the backend.
 * Destruction ends the acceptor first, then the relays.
 */
#include "e2e/everyday/late_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace selvaro::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

LateServer::LateServer(std::uint16_t backendPort) : backend_(backendPort) {
  // Bound but not listening: the kernel answers a connection attempt with a refusal.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  sockaddr_in address = loopback(0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::abort();
  }
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

LateServer::~LateServer() {
  // Set before the shutdown that wakes accept4; joining the acceptor next means no relay can be
  // added while they are joined.
  stopping_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(fd_);
  std::lock_guard lock(mutex_);
  for (auto& relay : relays_) relay.join();
}

std::string LateServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LateServer::listen() {
  // After drop(), a later open() keeps the running acceptor and only changes the flag.
  if (acceptor_.joinable()) return;
  if (::listen(fd_, 16) != 0) std::abort();
  acceptor_ = std::thread([this] { acceptLoop(); });
}

void LateServer::open() {
  // Set before listening, so the first accepted connection is already relayed.
  relaying_ = true;
  listen();
}

void LateServer::drop() {
  listen();
}

void LateServer::acceptLoop() {
  while (!stopping_) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    if (!relaying_) {
      ::close(client);
      ++dropped_;
      continue;
    }
    std::lock_guard lock(mutex_);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void LateServer::relay(int client) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(backend_);
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(client);
    if (server >= 0) ::close(server);
    return;
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char buffer[16384];
  bool open = true;
  while (open && !stopping_) {
    // A short tick, so the relay notices the test ending even on a kept-alive connection.
    if (::poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2 && open; ++i) {
      // Hang-ups and errors count too: the read then reports them.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        open = false;
        break;
      }
      // A write may take only part: of 16384 bytes, 10000 sent leaves 6384 for the next pass.
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t w = ::write(fds[1 - i].fd, buffer + sent, static_cast<std::size_t>(n - sent));
        if (w <= 0) {
          open = false;
          break;
        }
        sent += w;
      }
    }
  }
  ::close(client);
  ::close(server);
}

}  // namespace selvaro::testing

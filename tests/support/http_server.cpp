/*
 * Answers HTTP requests on a loopback port from a table of handlers, one thread per connection.
 * The constructor binds, learns its port and starts acceptLoop, which hands each accepted socket
 * to a thread running serve. There a request is cut out of a byte buffer, recorded, matched to a
 * handler by its path and answered, and the connection stays open for the next one. The handler
 * table, the request record and the thread list are shared under one mutex, while the stop flag is
 * atomic. The destructor stops the acceptor first and then joins the connection threads.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace selvaro::testing {
namespace {

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // One send may take only part of the data, so the loop goes on from the offset reached.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

HttpServer::HttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so several servers can run side by side; getsockname
  // below reads back which one it was.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    throw std::runtime_error("test HTTP server cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket already listens and port_ is set, so url() is valid as soon as
  // the constructor returns.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() {
  // Set before the shutdown that wakes the blocked accept: acceptLoop then sees the flag on the
  // failed call and returns, where otherwise it would try again.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  // The acceptor has ended, so no thread can be added any more. The list is swapped out under the
  // lock but joined outside it, because serve takes the same mutex and would deadlock with a join
  // that held it.
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

void HttpServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void HttpServer::page(const std::string& path, std::string html,
                      std::vector<std::pair<std::string, std::string>> headers) {
  // The lambda owns the body and headers and copies them into each reply, so one page can be
  // served many times and from several threads.
  route(path, [html = std::move(html), headers = std::move(headers)](const HttpRequestRecord&) {
    HttpReply reply;
    reply.body = html;
    reply.headers = headers;
    return reply;
  });
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequestRecord> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<HttpRequestRecord> HttpServer::requestsFor(const std::string& path) const {
  std::vector<HttpRequestRecord> out;
  // Works on the copy that requests() returns, so the lock is not held here. The query is cut off
  // before comparing: "/a?x=1" counts as "/a", and without a '?' the whole target is used.
  for (auto& r : requests()) {
    if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
  }
  return out;
}

void HttpServer::acceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  std::string buffer;
  char chunk[8192];
  // Keep-alive: serve requests until the peer closes or the server stops.
  while (!stopping_) {
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      // The wait is cut into slices of 200 ms so that an idle connection notices stopping_.
      // Breaking out here leaves headerEnd at npos, which ends the outer loop and closes the
      // socket.
      if (::poll(&p, 1, 200) <= 0) {
        if (stopping_) break;
        continue;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (headerEnd == std::string::npos) break;
    HttpRequestRecord request;
    const std::string head = buffer.substr(0, headerEnd);
    // Drops the head and its blank line; what remains is the start of the body, or of a following
    // request.
    buffer.erase(0, headerEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.find(' ', sp1 + 1);
    request.method = requestLine.substr(0, sp1);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // position 4.
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      // The last header line has no line break left in head, so find gives npos and min turns that
      // into the end of the text.
      const auto end = std::min(head.find("\r\n", pos), head.size());
      const std::string line = head.substr(pos, end - pos);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        request.headers[lower(line.substr(0, colon))] = value;
      }
      pos = end + 2;
    }
    const std::size_t length = request.headers.contains("content-length")
                                   ? std::stoul(request.headers["content-length"])
                                   : 0;
    // Part of the body may have arrived with the head, so only the rest is read. Bytes beyond
    // length stay in the buffer for the next request.
    while (buffer.size() < length) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, std::min(length, buffer.size()));

    // The handler is copied under the lock and called after its release, so a handler may itself
    // call route() or requests() without deadlock.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      auto it = routes_.find(request.target.substr(0, request.target.find('?')));
      if (it != routes_.end()) handler = it->second;
    }
    HttpReply reply;
    if (handler) {
      reply = handler(request);
    } else {
      reply.status = 404;
      reply.contentType = "text/plain";
      reply.body = "not found";
    }
    // Content-Length tells the client where the reply ends, which it needs because the connection
    // is kept open.
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                      "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                      "\r\nCache-Control: no-store\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + reply.body;
    if (!sendAll(fd, out)) break;
  }
  ::close(fd);
}

}  // namespace selvaro::testing

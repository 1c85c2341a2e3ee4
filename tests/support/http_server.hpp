/*
 * Holds the request and reply records and the server that maps one to the other through a Handler.
 * Handlers run on connection threads, so anything they share with the test needs its own locking.
 */
#pragma once

// A small loopback HTTP/1.1 server for end-to-end tests: serves routes, records requests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selvaro::testing {

struct HttpRequestRecord {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // Expects the name in lower case, as serve stores it. An absent header and an empty one both
  // give an empty string.
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpReply {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  // Sent in addition to the Content-Type, Content-Length and Cache-Control lines that serve writes
  // itself.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequestRecord&)>;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Exact path match (the query is ignored for routing).
  void route(const std::string& path, Handler handler);
  void page(const std::string& path, std::string html,
            std::vector<std::pair<std::string, std::string>> headers = {});

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::vector<HttpRequestRecord> requests() const;
  std::vector<HttpRequestRecord> requestsFor(const std::string& path) const;

 private:
  void acceptLoop();
  void serve(int fd);

  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the acceptor and connection threads read it without taking the mutex.
  std::atomic<bool> stopping_{false};
  // Guards routes_, requests_ and connections_; mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::vector<HttpRequestRecord> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace selvaro::testing

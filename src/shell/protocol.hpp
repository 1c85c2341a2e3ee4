#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selvaro::shell {

// HTTP-style headers in arrival order; names compare case-insensitively.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<std::pair<std::string, std::string>> init) : items_(init) {}

  std::optional<std::string_view> get(std::string_view name) const;
  // Replaces every header of that name with one value.
  void set(std::string name, std::string value);
  void add(std::string name, std::string value) {
    items_.emplace_back(std::move(name), std::move(value));
  }
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// One request for the web view's custom bridge scheme. Plain data: any thread.
struct ProtocolRequest {
  std::string method;
  std::string uri;
  Headers headers;
  std::vector<std::uint8_t> body;
  // Why the body was not read whole (it was over a limit); the body is then empty.
  std::optional<std::string> unreadBody;
};

struct ProtocolResponse {
  int status = 200;
  Headers headers;
  std::vector<std::uint8_t> body;
};

// Answers one protocol request exactly once. Thread-safe: may be called from any thread.
class ProtocolResponder {
 public:
  virtual ~ProtocolResponder() = default;
  virtual void respond(ProtocolResponse response) = 0;
};

}  // namespace selvaro::shell

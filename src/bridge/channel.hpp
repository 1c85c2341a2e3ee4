#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "bridge/names.hpp"
#include "bridge/wire.hpp"
#include "shell/result.hpp"

namespace selvaro::bridge {

// One message for the page: a JSON text or bytes.
class ChannelPayload {
 public:
  static ChannelPayload json(const Json& value) { return ChannelPayload(dumpJson(value)); }
  static ChannelPayload jsonText(std::string text) { return ChannelPayload(std::move(text)); }
  static ChannelPayload bytes(Bytes bytes) { return ChannelPayload(std::move(bytes)); }

  const std::string* jsonText() const { return std::get_if<std::string>(&value_); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&value_); }
  std::string* jsonText() { return std::get_if<std::string>(&value_); }
  Bytes* bytes() { return std::get_if<Bytes>(&value_); }
  std::size_t size() const;

 private:
  explicit ChannelPayload(std::variant<std::string, Bytes> value) : value_(std::move(value)) {}
  std::variant<std::string, Bytes> value_;
};

// Payloads too large to inline, waiting for a page of one web view to fetch them once. Data ids
// come from one process-wide counter; the lock is held only to insert or to remove one entry.
class ChannelDataStore {
 public:
  std::uint32_t insert(ChannelPayload payload);
  std::optional<ChannelPayload> take(std::uint32_t id);
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, ChannelPayload> entries_;
};

class Session;

// A sender bound to one page callback id in one web view. Copies share the message counter.
// Thread contract: any thread. A message for a web view that is gone fails and leaves nothing
// stored.
class Channel {
 public:
  // A channel the page created and passed as an argument: messages carry an index 0, 1, 2, …
  static Channel pageCreated(std::uint32_t id, std::shared_ptr<Session> session);
  // The channel the fallback transport answers through: plain values, no index.
  static Channel callback(std::uint32_t id, std::shared_ptr<Session> session);

  std::uint32_t id() const { return id_; }
  shell::Result<> send(ChannelPayload payload) const;
  shell::Result<> sendJson(const Json& value) const { return send(ChannelPayload::json(value)); }

 private:
  Channel(std::uint32_t id, std::shared_ptr<std::atomic<std::uint64_t>> counter,
          std::shared_ptr<Session> session)
      : id_(id), counter_(std::move(counter)), session_(std::move(session)) {}

  std::uint32_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;  // null for the callback channel
  std::shared_ptr<Session> session_;
};

inline constexpr std::size_t kInlineJsonLimit = 8192;   // JSON shorter than this is inlined
inline constexpr std::size_t kInlineBytesLimit = 1024;  // bytes shorter than this are inlined

// "__CHANNEL__:<id>" as a command argument; the error is "invalid channel string" or
// "invalid channel ID".
std::expected<std::uint32_t, std::string> parseChannelArgument(std::string_view text);

// window.__BRIDGE_INTERNALS__.runCallback(<id>, <value>)
std::string runCallbackScript(std::uint32_t id, std::string_view value);

}  // namespace selvaro::bridge

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/limits.hpp"
#include "bridge/names.hpp"
#include "bridge/wire.hpp"
#include "shell/document.hpp"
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

// Payloads too large to inline, waiting for the document they were sent to to fetch them once.
// A data id is a random token told only to that document (in the fetch script evaluated there),
// so no other frame or web view can guess it; a document that goes takes its entries with it.
// The payloads held together stay within a capacity of bytes, limits::kChannelDataBytes unless
// told otherwise. The lock is held only to insert or to remove entries.
class ChannelDataStore {
 public:
  ChannelDataStore() = default;
  explicit ChannelDataStore(std::size_t capacity) : capacity_(capacity) {}

  // The new entry's data id; refused when the payload would take the store past its capacity,
  // or with the error of the random source.
  shell::Result<std::string> insert(ChannelPayload payload, shell::DocumentId document);
  std::optional<ChannelPayload> take(std::string_view id);
  void dropDocument(const shell::DocumentId& document);
  std::size_t size() const;
  // Bytes of the payloads held.
  std::size_t bytes() const;
  void clear();

 private:
  struct Entry {
    ChannelPayload payload;
    shell::DocumentId document;
  };
  const std::size_t capacity_ = limits::kChannelDataBytes;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t bytes_ = 0;
};

// Whether a text has the form of a data id; anything else is answered "missing channel id
// header".
bool isChannelDataId(std::string_view text);

class Session;

// A sender bound to one page callback id in one document of a web view. Copies share the
// message counter. Thread contract: any thread. A message for a document or web view that is
// gone fails and leaves nothing stored.
class Channel {
 public:
  // A channel the page created and passed as an argument: messages carry an index 0, 1, 2, …
  static Channel pageCreated(std::uint32_t id, std::shared_ptr<Session> session,
                             shell::DocumentId document);
  // The channel the fallback transport answers through: plain values, no index.
  static Channel callback(std::uint32_t id, std::shared_ptr<Session> session,
                          shell::DocumentId document);

  std::uint32_t id() const { return id_; }
  shell::Result<> send(ChannelPayload payload) const;
  shell::Result<> sendJson(const Json& value) const { return send(ChannelPayload::json(value)); }

 private:
  Channel(std::uint32_t id, std::shared_ptr<std::atomic<std::uint64_t>> counter,
          std::shared_ptr<Session> session, shell::DocumentId document)
      : id_(id),
        counter_(std::move(counter)),
        session_(std::move(session)),
        document_(std::move(document)) {}

  // The next message's index; none for the callback channel.
  std::optional<std::uint64_t> nextIndex() const;

  std::uint32_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;  // null for the callback channel
  std::shared_ptr<Session> session_;
  shell::DocumentId document_;
};

inline constexpr std::size_t kInlineJsonLimit = 8192;   // JSON shorter than this is inlined
inline constexpr std::size_t kInlineBytesLimit = 1024;  // bytes shorter than this are inlined

// "__CHANNEL__:<id>" as a command argument; the error is "invalid channel string" or
// "invalid channel ID".
std::expected<std::uint32_t, std::string> parseChannelArgument(std::string_view text);

// window.__BRIDGE_INTERNALS__.runCallback(<id>, <value>)
std::string runCallbackScript(std::uint32_t id, std::string_view value);

}  // namespace selvaro::bridge

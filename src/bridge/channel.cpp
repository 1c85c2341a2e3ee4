/*
 * Sends host values to a callback in a page by evaluating scripts in one document. A small payload
 * is written into the script itself; a larger one waits in the web view's store while the script
 * carries only its id, with which the page fetches it, once. The store keeps its byte count in
 * step with its entries under one mutex, and an entry also goes when its document does, when the
 * store is cleared or when its script could not be evaluated.
 */
#include "bridge/channel.hpp"

#include <algorithm>

#include "bridge/session.hpp"
#include "shell/random.hpp"

namespace selvaro::bridge {
namespace {

constexpr std::size_t kDataIdBytes = 16;

std::string inlineValue(const ChannelPayload& payload) {
  if (const auto* json = payload.jsonText()) return literalValue(*json);
  return "new Uint8Array(" + bytesAsJsonArray(*payload.bytes()) + ").buffer";
}

// With index 3, the value `response` becomes `{ message: response, index: 3 }`; without an index
// it is passed bare.
std::string withIndex(std::string_view value, std::optional<std::uint64_t> index) {
  if (!index) return std::string(value);
  return "{ message: " + std::string(value) + ", index: " + std::to_string(*index) + " }";
}

// A payload of exactly the limit no longer fits and goes through the store.
bool fitsInline(const ChannelPayload& payload) {
  return payload.jsonText() ? payload.size() < kInlineJsonLimit
                            : payload.size() < kInlineBytesLimit;
}

}  // namespace

std::size_t ChannelPayload::size() const {
  if (const auto* json = jsonText()) return json->size();
  return bytes()->size();
}

shell::Result<std::string> ChannelDataStore::insert(ChannelPayload payload,
                                                    shell::DocumentId document) {
  auto id = shell::randomToken(kDataIdBytes);
  if (!id) return id;
  // Measured before the payload is moved into the map.
  const std::size_t size = payload.size();
  std::string refusal;
  {
    std::lock_guard lock(mutex_);
    // Bytes are added only past this check, so bytes_ stays within capacity_ and the subtraction
    // cannot wrap; adding size to bytes_ instead could overflow. With a capacity of 100 and 90
    // held, 10 more fit and 11 are refused.
    if (size > capacity_ - bytes_) {
      refusal = "channel data of this web view is over its limit of " + std::to_string(capacity_) +
                " bytes";
    } else if (!entries_.try_emplace(*id, std::move(payload), std::move(document)).second) {
      refusal = "the random source repeated a channel data id";
    } else {
      bytes_ += size;
      return id;
    }
  }
  // A refused payload is let go here, outside the lock.
  return shell::fail(std::move(refusal));
}

std::optional<ChannelPayload> ChannelDataStore::take(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  ChannelPayload payload = std::move(found->second.payload);
  entries_.erase(found);
  // The size comes from the local copy, since the entry is already erased.
  bytes_ -= payload.size();
  return payload;
}

void ChannelDataStore::dropDocument(const shell::DocumentId& document) {
  // Declared before the lock and so destroyed after it: the payloads are freed once the mutex is
  // released.
  std::map<std::string, Entry, std::less<>> released;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.document == document) {
      bytes_ -= it->second.payload.size();
      // The iterator steps on before its node leaves the map, so it stays valid.
      released.insert(entries_.extract(it++));
    } else {
      ++it;
    }
  }
}

std::size_t ChannelDataStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ChannelDataStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void ChannelDataStore::clear() {
  std::map<std::string, Entry, std::less<>> released;
  std::lock_guard lock(mutex_);
  released.swap(entries_);
  bytes_ = 0;
}

bool isChannelDataId(std::string_view text) {
  // Two hex digits a byte: 32 characters, lowercase only.
  return text.size() == 2 * kDataIdBytes && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Channel Channel::pageCreated(std::uint32_t id, std::shared_ptr<Session> session,
                             shell::DocumentId document) {
  return Channel(id, std::make_shared<std::atomic<std::uint64_t>>(0), std::move(session),
                 std::move(document));
}

Channel Channel::callback(std::uint32_t id, std::shared_ptr<Session> session,
                          shell::DocumentId document) {
  // Without a counter nextIndex() yields nothing, so the callback gets its values unwrapped.
  return Channel(id, nullptr, std::move(session), std::move(document));
}

std::optional<std::uint64_t> Channel::nextIndex() const {
  if (!counter_) return std::nullopt;
  // Returns the count before the addition, so the first message has index 0; relaxed order still
  // gives concurrent senders distinct numbers.
  return counter_->fetch_add(1, std::memory_order_relaxed);
}

shell::Result<> Channel::send(ChannelPayload payload) const {
  if (fitsInline(payload)) {
    return session_->evaluate(document_,
                              runCallbackScript(id_, withIndex(inlineValue(payload), nextIndex())));
  }
  auto& store = session_->channelData();
  auto dataId = store.insert(std::move(payload), document_);
  // A refused message spends no index: the page hands messages on in index order and would
  // wait for the missing one forever.
  if (!dataId) return std::unexpected(dataId.error());
  const auto index = nextIndex();
  std::string script = "window.__BRIDGE_INTERNALS__.invoke('";
  script += kChannelFetchCommand;
  script += "', null, { headers: { '";
  script += kChannelIdHeader;
  script += "': '" + *dataId + "' } }).then((response) => " +
            runCallbackScript(id_, withIndex("response", index)) + ").catch(console.error)";
  auto evaluated = session_->evaluate(document_, std::move(script));
  // Nobody will fetch what a gone page was never told about.
  if (!evaluated) store.take(*dataId);
  return evaluated;
}

std::expected<std::uint32_t, std::string> parseChannelArgument(std::string_view text) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!text.starts_with(kPrefix)) return std::unexpected(std::string("invalid channel string"));
  // "__CHANNEL__:7" leaves "7" to parse, giving id 7.
  auto id = parseCallbackId(text.substr(kPrefix.size()));
  if (!id) return std::unexpected(std::string("invalid channel ID"));
  return *id;
}

std::string runCallbackScript(std::uint32_t id, std::string_view value) {
  std::string script = "window.__BRIDGE_INTERNALS__.runCallback(";
  // The 16 spare characters cover an id of up to 10 digits, the comma and space, and the closing
  // parenthesis, 13 in all.
  script.reserve(script.size() + value.size() + 16);
  script += std::to_string(id);
  script += ", ";
  script += value;
  script += ')';
  return script;
}

}  // namespace selvaro::bridge

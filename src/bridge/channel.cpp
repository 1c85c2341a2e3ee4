#include "bridge/channel.hpp"

#include "bridge/session.hpp"

namespace selvaro::bridge {
namespace {

// Data ids are unique across every store and web view of the run.
std::atomic<std::uint32_t> nextDataId{0};

std::string inlineValue(const ChannelPayload& payload) {
  if (const auto* json = payload.jsonText()) return *json;
  return "new Uint8Array(" + bytesAsJsonArray(*payload.bytes()) + ").buffer";
}

std::string withIndex(std::string_view value, std::optional<std::uint64_t> index) {
  if (!index) return std::string(value);
  return "{ message: " + std::string(value) + ", index: " + std::to_string(*index) + " }";
}

bool fitsInline(const ChannelPayload& payload) {
  return payload.jsonText() ? payload.size() < kInlineJsonLimit
                            : payload.size() < kInlineBytesLimit;
}

}  // namespace

std::size_t ChannelPayload::size() const {
  if (const auto* json = jsonText()) return json->size();
  return bytes()->size();
}

std::uint32_t ChannelDataStore::insert(ChannelPayload payload) {
  const std::uint32_t id = nextDataId.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(id, std::move(payload));
  return id;
}

std::optional<ChannelPayload> ChannelDataStore::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  ChannelPayload payload = std::move(found->second);
  entries_.erase(found);
  return payload;
}

std::size_t ChannelDataStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ChannelDataStore::clear() {
  std::unordered_map<std::uint32_t, ChannelPayload> released;
  std::lock_guard lock(mutex_);
  released.swap(entries_);
}

Channel Channel::pageCreated(std::uint32_t id, std::shared_ptr<Session> session) {
  return Channel(id, std::make_shared<std::atomic<std::uint64_t>>(0), std::move(session));
}

Channel Channel::callback(std::uint32_t id, std::shared_ptr<Session> session) {
  return Channel(id, nullptr, std::move(session));
}

shell::Result<> Channel::send(ChannelPayload payload) const {
  std::optional<std::uint64_t> index;
  if (counter_) index = counter_->fetch_add(1, std::memory_order_relaxed);

  if (fitsInline(payload)) {
    return session_->evaluate(runCallbackScript(id_, withIndex(inlineValue(payload), index)));
  }
  auto& store = session_->channelData();
  const std::uint32_t dataId = store.insert(std::move(payload));
  std::string script = "window.__BRIDGE_INTERNALS__.invoke('";
  script += kChannelFetchCommand;
  script += "', null, { headers: { '";
  script += kChannelIdHeader;
  script += "': '" + std::to_string(dataId) + "' } }).then((response) => " +
            runCallbackScript(id_, withIndex("response", index)) + ").catch(console.error)";
  auto evaluated = session_->evaluate(std::move(script));
  // Nobody will fetch what a gone page was never told about.
  if (!evaluated) store.take(dataId);
  return evaluated;
}

std::expected<std::uint32_t, std::string> parseChannelArgument(std::string_view text) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!text.starts_with(kPrefix)) return std::unexpected(std::string("invalid channel string"));
  auto id = parseCallbackId(text.substr(kPrefix.size()));
  if (!id) return std::unexpected(std::string("invalid channel ID"));
  return *id;
}

std::string runCallbackScript(std::uint32_t id, std::string_view value) {
  std::string script = "window.__BRIDGE_INTERNALS__.runCallback(";
  script.reserve(script.size() + value.size() + 16);
  script += std::to_string(id);
  script += ", ";
  script += value;
  script += ')';
  return script;
}

}  // namespace selvaro::bridge

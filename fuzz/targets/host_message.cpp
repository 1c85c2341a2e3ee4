// A text a document posted to the host channel, through Bridge::handleFallbackMessage into the
// program's modules: whatever the text, a text with the right key (or none, or an unreadable
// one) gets a script back, and a text with a wrong key gets nothing.
//
// Input: the text as posted. A first byte 0x01 puts the key in front of the rest, as the send
// script does ("{"__BRIDGE_INVOKE_KEY__":"…",<rest>"), so the fuzzer starts past the key.
#include <string>

#include "bridge/limits.hpp"
#include "bridge/page_json.hpp"
#include "support/fuzz_host.hpp"
#include "support/fuzz_target.hpp"

SELVARO_FUZZ_TARGET(host_message) {
  using selvaro::fuzz::require;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  // Larger texts are read on the bridge's reader thread; the fuzz host reads them at once.
  raw = raw.substr(0, selvaro::bridge::limits::kInlineReadBytes - 64);
  std::string text;
  if (!raw.empty() && raw.front() == '\x01') {
    text = "{\"__BRIDGE_INVOKE_KEY__\":\"" + std::string(selvaro::fuzz::kInvokeKey) + "\"," +
           std::string(raw.substr(1));
  } else {
    text = std::string(raw);
  }

  const selvaro::fuzz::HostLease lease;
  selvaro::fuzz::FuzzHost& host = *lease;
  host.bridge().handleFallbackMessage(host.label(), host.stamped(text));
  const auto head = selvaro::bridge::skimFallbackHead(text);
  const bool wrongKey = head.key == selvaro::bridge::FallbackHead::Key::Text &&
                        head.invokeKey != selvaro::fuzz::kInvokeKey;
  if (wrongKey) {
    require(host.view().scripts.empty(), "answered a text with a wrong key");
  } else {
    require(!host.view().scripts.empty(), "a text was left without an answer");
  }
  return 0;
}

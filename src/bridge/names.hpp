#pragma once

#include <string_view>

namespace selvaro::bridge {

// The bridge's own command through which a page fetches channel payloads too large to inline.
inline constexpr std::string_view kChannelModule = "__BRIDGE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Bridge-Channel-Id";
// The custom-protocol request header through which a document names itself, so that what the
// host sends it later (listen scripts, events, channel messages) reaches it and no other.
inline constexpr std::string_view kDocumentHeader = "Bridge-Document";

static_assert(kChannelFetchCommand.substr(7, kChannelModule.size()) == kChannelModule);

}  // namespace selvaro::bridge

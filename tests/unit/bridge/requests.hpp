#pragma once

// A page's bridge call over the custom protocol, as the page's send script writes it.

#include <cctype>
#include <string>
#include <string_view>

#include "bridge/names.hpp"
#include "shell/protocol.hpp"

namespace selvaro::bridge::testing {

// encodeURIComponent, as the page script applies it to the command's name.
inline std::string encodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Who sends the call: the run's invoke key, the page's origin and its document's token (no
// document header when empty, as from a page the web process has not named).
struct RequestFrom {
  std::string_view key;
  std::string_view origin;
  std::string_view document;
};

inline shell::ProtocolRequest protocolRequest(std::string_view command, std::string_view body,
                                              const RequestFrom& from) {
  shell::ProtocolRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/" + encodeComponent(command);
  r.headers = {{"Content-Type", "application/json"},
               {"Bridge-Callback", "1"},
               {"Bridge-Error", "2"},
               {"Bridge-Invoke-Key", std::string(from.key)},
               {"Origin", std::string(from.origin)}};
  if (!from.document.empty()) {
    r.headers.add(std::string(kDocumentHeader), std::string(from.document));
  }
  r.body.assign(body.begin(), body.end());
  return r;
}

}  // namespace selvaro::bridge::testing

#include "e2e/host/test_modules.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace selvaro::testing {
namespace {

using bridge::Bytes;
using bridge::Invocation;
using bridge::Json;

// Byte payloads arrive raw over the custom protocol and as a JSON array of numbers by the
// fallback; both count as bytes here.
std::optional<Bytes> payloadBytes(const Invocation& call) {
  if (const Bytes* raw = call.bytes()) return *raw;
  const Json* json = call.json();
  if (json == nullptr || !json->is_array()) return std::nullopt;
  Bytes out;
  out.reserve(json->size());
  for (const auto& n : *json) {
    if (!n.is_number_unsigned() || n.get<std::uint64_t>() > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n.get<std::uint64_t>()));
  }
  return out;
}

Bytes patternBytes(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
  return out;
}

}  // namespace

std::vector<bridge::Module> testModules() {
  bridge::Module test("test");
  test.sync("echo", [](Invocation& call) {
    if (const Bytes* raw = call.bytes()) {
      call.resolveBytes(*raw);
    } else {
      call.resolve(*call.json());
    }
  });
  test.sync("echo_bytes", [](Invocation& call) {
    auto bytes = payloadBytes(call);
    if (!bytes) return call.rejectMessage("echo_bytes expects bytes");
    call.resolveBytes(std::move(*bytes));
  });
  test.sync("byte_count", [](Invocation& call) {
    auto bytes = payloadBytes(call);
    if (!bytes) return call.rejectMessage("byte_count expects bytes");
    std::uint32_t sum = 0;
    for (const auto b : *bytes) sum += b;
    call.resolve(Json{{"size", bytes->size()}, {"sum", sum}});
  });
  test.sync(
      "make_bytes",
      [](Invocation& call, std::uint32_t size) { call.resolveBytes(patternBytes(size)); },
      bridge::Required<std::uint32_t>{"size"});
  test.sync(
      "fail", [](Invocation& call, Json value) { call.reject(std::move(value)); },
      bridge::Required<Json>{"value"});
  test.async(
      "channel",
      [](Invocation& call, bridge::Channel channel, std::vector<std::uint32_t> sizes,
         std::optional<std::string> kind) {
        const bool bytes = kind.value_or("json") == "bytes";
        for (const auto size : sizes) {
          shell::Result<> sent;
          if (bytes) {
            sent = channel.send(bridge::ChannelPayload::bytes(patternBytes(size)));
          } else {
            // A JSON string of exactly `size` bytes, quotes included.
            sent = channel.send(bridge::ChannelPayload::jsonText(
                "\"" + std::string(size < 2 ? 0 : size - 2, 'x') + "\""));
          }
          if (!sent) return call.rejectMessage(sent.error().message);
        }
        call.resolve(nullptr);
      },
      bridge::Required<bridge::Channel>{"channel"},
      bridge::Required<std::vector<std::uint32_t>>{"sizes"}, bridge::Optional<std::string>{"kind"});
  std::vector<bridge::Module> modules;
  modules.push_back(std::move(test));
  return modules;
}

}  // namespace selvaro::testing

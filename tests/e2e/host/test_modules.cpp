#include "e2e/host/test_modules.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace selvaro::testing {
namespace {

using bridge::Bytes;
using bridge::CommandContext;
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

// Named gates a page's tasks wait at until a later call opens them: a command that runs for as
// long as a test needs, whatever happens to the page meanwhile.
class Gates {
 public:
  // Waits until `name` is opened (at most a minute, so a lost test never holds the host);
  // how many times the gate had been opened.
  std::uint32_t pass(const std::string& name) {
    std::unique_lock lock(mutex_);
    auto& gate = gates_[name];
    ++gate.waiting;
    ++gate.arrived;
    changed_.notify_all();
    const std::uint32_t opened = gate.opened;
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return gate.opened != opened; });
    --gate.waiting;
    changed_.notify_all();
    return gate.opened;
  }
  // Opens `name` and waits until every task that waited there has gone on (answered).
  void open(const std::string& name) {
    std::unique_lock lock(mutex_);
    auto& gate = gates_[name];
    ++gate.opened;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return gate.waiting == 0; });
  }
  // How many tasks ever came to `name`, and how many wait there now.
  Json state(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto& gate = gates_[name];
    return Json{{"arrived", gate.arrived}, {"waiting", gate.waiting}};
  }

 private:
  struct Gate {
    std::uint32_t waiting = 0;
    std::uint32_t arrived = 0;
    std::uint32_t opened = 0;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Gate> gates_;
};

}  // namespace

std::vector<bridge::Module> testModules(shell::Windows& windows,
                                        shell::MenuChoiceHandler programMenus) {
  bridge::Module test("test");
  test.sync("echo", [](CommandContext&, Invocation& call) {
    if (const Bytes* raw = call.bytes()) {
      call.resolveBytes(*raw);
    } else {
      call.resolve(*call.json());
    }
  });
  test.sync("echo_bytes", [](CommandContext&, Invocation& call) {
    auto bytes = payloadBytes(call);
    if (!bytes) return call.rejectMessage("echo_bytes expects bytes");
    call.resolveBytes(std::move(*bytes));
  });
  test.sync("byte_count", [](CommandContext&, Invocation& call) {
    auto bytes = payloadBytes(call);
    if (!bytes) return call.rejectMessage("byte_count expects bytes");
    std::uint32_t sum = 0;
    for (const auto b : *bytes) sum += b;
    call.resolve(Json{{"size", bytes->size()}, {"sum", sum}});
  });
  test.sync(
      "make_bytes",
      [](CommandContext&, Invocation& call, std::uint32_t size) {
        call.resolveBytes(patternBytes(size));
      },
      bridge::Required<std::uint32_t>{"size"});
  test.sync(
      "fail", [](CommandContext&, Invocation& call, Json value) { call.reject(std::move(value)); },
      bridge::Required<Json>{"value"});
  test.async(
      "channel",
      [](CommandContext&, Invocation& call, bridge::Channel channel,
         std::vector<std::uint32_t> sizes, std::optional<std::string> kind) {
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
  test.async(
      "sleep",
      [](CommandContext&, Invocation& call, std::uint32_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        call.resolve(ms);
      },
      bridge::Required<std::uint32_t>{"ms"});
  auto gates = std::make_shared<Gates>();
  test.async(
      "gate",
      [gates](CommandContext&, Invocation& call, std::string name) {
        const auto opened = gates->pass(name);
        call.resolve(Json{{"gate", name}, {"opened", opened}});
      },
      bridge::Required<std::string>{"name"});
  test.async(
      "open_gate",
      [gates](CommandContext&, Invocation& call, std::string name) {
        gates->open(name);
        call.resolve(nullptr);
      },
      bridge::Required<std::string>{"name"});
  test.sync(
      "gate_state",
      [gates](CommandContext&, Invocation& call, std::string name) {
        call.resolve(gates->state(name));
      },
      bridge::Required<std::string>{"name"});
  test.sync("held", [](CommandContext& context, Invocation& call) {
    auto& session = context.session();
    call.resolve(Json{{"listeners", session.listeners().size()},
                      {"channelDataBytes", session.channelData().bytes()},
                      {"channelDataEntries", session.channelData().size()},
                      {"resources", session.resources().size()}});
  });
  test.async("at_exit", [windows = &windows](CommandContext& context, Invocation& call) {
    // Holds the window, waits for the exit, then does what a late task does: hops to the main
    // thread and answers.
    const auto window = windows->find(shell::Label{"main"});
    if (!window) return call.rejectMessage("no window main");
    while (context.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto shown = window->show();
    const std::string hop = shown ? "ran" : shown.error().message;
    std::fprintf(stderr, "test host: late task hop: %s\n", hop.c_str());
    call.resolve(hop);
  });
  test.async(
      "block_on_fifo",
      [](CommandContext&, Invocation& call, std::string path) {
        // Stuck in a system call: opening a named pipe for reading waits for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0) ::close(fd);
        call.resolve(nullptr);
      },
      bridge::Required<std::string>{"path"});
  test.sync("where", [](CommandContext& context, Invocation& call) {
    call.resolve(Json{{"window", call.windowLabel().value},
                      {"webview", call.webviewLabel().value},
                      {"local", context.origin().isLocal()},
                      {"grants", context.grants().size()}});
  });
  test.sync(
      "menu_events",
      [programMenus = std::move(programMenus)](CommandContext&, Invocation& call,
                                               std::vector<std::string> ids) {
        // Menu choices one after the other in one main-loop turn, as a tray Quit and a page
        // menu's Quit can come.
        for (const auto& id : ids) programMenus(shell::MenuEvent{id});
        call.resolve(ids.size());
      },
      bridge::Required<std::vector<std::string>>{"ids"});
  std::vector<bridge::Module> modules;
  modules.push_back(std::move(test));
  return modules;
}

}  // namespace selvaro::testing

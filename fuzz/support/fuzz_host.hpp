#pragma once

// The program's bridge with every module the program registers (the services `shell` and
// `notification`, then the shell's own modules, and the program's own command), over the unit
// tests' fakes, all on one thread: the main thread and the task runner run work at once, so
// every call has been answered (or dropped for good) by the time its entry point returns.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "bridge/bridge.hpp"
#include "shell/protocol.hpp"
#include "unit/app/fake_platform.hpp"

namespace selvaro::fuzz {

// The invoke key of every fuzz host, as the send script writes it.
inline constexpr std::string_view kInvokeKey = "HelloWorldHelloWorld";

class InlineMainThread final : public shell::MainThread {
 public:
  void post(std::function<void()> work) override { work(); }
  bool isCurrent() const override { return true; }
};

// Keeps every answer of the requests it was handed.
class RecordingResponder final : public shell::ProtocolResponder {
 public:
  void respond(shell::ProtocolResponse response) override {
    answers.push_back(std::move(response));
  }
  std::vector<shell::ProtocolResponse> answers;
};

// Lets every call through, in every window, with one local grant.
class AllowAll final : public bridge::AccessCheck {
 public:
  std::optional<bridge::Grants> resolve(const bridge::CallSite&) override {
    return bridge::Grants{bridge::CommandGrant{
        .remoteUrlPattern = {}, .windowPatterns = {"*"}, .webviewPatterns = {}, .scope = {}}};
  }
  bool coversAppCommands() const override { return true; }
};

// The compiled-in context (settings, identity, access rules), built once; read-only.
const app::AppContext& compiledContext();

class FuzzHost {
 public:
  explicit FuzzHost(std::shared_ptr<bridge::AccessCheck> access = std::make_shared<AllowAll>());
  // The program's exit sequence, so nothing the calls made outlives the host.
  ~FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  bridge::Bridge& bridge() { return *bridge_; }
  bridge::Session& session() { return *session_; }
  // The web view "main" of window "main"; its page is one document of the platform's origin.
  testing::RecordingWebView& view() { return window_->view; }
  const shell::Label& label() const { return window_->label(); }
  // A text posted to the host channel by the page's document.
  shell::HostMessage stamped(std::string text) const { return window_->view.stamped(text); }
  // A protocol request of the page's document, with the headers the send script writes.
  shell::ProtocolRequest request(std::string_view command, std::string_view contentType,
                                 std::vector<std::uint8_t> body) const;

  // Every command a page can name: "plugin:<module>|<command>" for every module command
  // (the channel fetch too), then the program's own.
  const std::vector<std::string>& commandNames() const { return commands_; }

 private:
  InlineMainThread main_;
  testing::InlineTasks tasks_;
  testing::FakeWindows windows_{main_};
  testing::FakeTray tray_;
  testing::FakeDesktop desktop_;
  testing::FakeAppearance appearance_;
  testing::FakeMenus menus_;
  std::shared_ptr<bridge::Bridge> bridge_;
  std::shared_ptr<bridge::Session> session_;
  std::shared_ptr<testing::FakeWindow> window_;
  std::vector<std::string> commands_;
};

// The JSON text of a string value.
std::string jsonString(std::string_view text);

}  // namespace selvaro::fuzz

#pragma once

// The program's bridge with every module the program registers (the services `shell` and
// `notification`, then the shell's own modules, and the program's own command), over the unit
// tests' fakes, all on one thread: the main thread and the task runner run work at once, so
// every call has been answered (or dropped for good) by the time its entry point returns.
//
// Building one costs far more than most inputs (the modules' command tables, the bridge's reader
// thread), so the inputs of one process share a host (HostLease) that is reset after each: its
// web view goes, with its session and everything held for its pages, the fakes forget what was
// done to them, and a new web view opens. The reset proves that nothing the input made is still
// alive, and the replay checks that a reset host answers every input as a new one does.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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

  // Back to the state of a new host: the web view goes (its session ends, releasing the channel
  // data, resources, listeners and lane held for its pages), the fakes forget every record, and
  // a new web view opens. Fails the run when anything the last input made is still alive.
  void reset();
  // What the host was asked and answered since it was built or reset, with the run's counters
  // (resource and listener ids) and random channel data ids written as placeholders.
  std::string transcript() const;

  bridge::Bridge& bridge() { return *bridge_; }
  bridge::Session& session() { return *session_; }
  // The web view "main" of window "main"; its page is one document of the platform's origin.
  testing::RecordingWebView& view() { return window_->view; }
  const shell::Label& label() const { return window_->label(); }
  const shell::PageDocument& document() const { return document_; }
  // A text posted to the host channel by the page's document.
  shell::HostMessage stamped(std::string text) const {
    return {document_.id, document_.origin, std::move(text)};
  }
  // A protocol request of the page's document, with the headers the send script writes.
  shell::ProtocolRequest request(std::string_view command, std::string_view contentType,
                                 std::vector<std::uint8_t> body) const;
  // A responder for one request, whose answers the transcript keeps.
  std::shared_ptr<RecordingResponder> responder();

  // Every command a page can name: "plugin:<module>|<command>" for every module command
  // (the channel fetch too), then the program's own.
  const std::vector<std::string>& commandNames() const { return commands_; }

 private:
  // The session and window of web view "main", as the program opens them.
  void openMainWebView();

  InlineMainThread main_;
  testing::InlineTasks tasks_;
  testing::FakeWindows windows_{main_};
  // Every fake on the host's own main thread, which lives as long as they do.
  testing::FakeTray tray_{main_};
  testing::FakeDesktop desktop_{main_};
  testing::FakeAppearance appearance_{main_};
  testing::FakeMenus menus_{main_};
  std::shared_ptr<bridge::Bridge> bridge_;
  std::shared_ptr<bridge::Session> session_;
  std::shared_ptr<testing::FakeWindow> window_;
  shell::PageDocument document_;  // the view's, read once: the fake works it out on every ask
  std::vector<std::string> commands_;
  std::vector<std::shared_ptr<RecordingResponder>> responders_;
};

// The host of the current input: the process's shared host, built by the first lease and reset
// when each lease ends, so that inputs cannot reach one another through it. One at a time.
class HostLease {
 public:
  HostLease();
  ~HostLease();
  HostLease(const HostLease&) = delete;
  HostLease& operator=(const HostLease&) = delete;

  FuzzHost& operator*() const { return host_; }
  FuzzHost* operator->() const { return &host_; }

 private:
  FuzzHost& host_;
};

// For the replay's check of the reset. With `keep`, each lease's end keeps the transcript of
// its input; takeLastTranscript() hands it over once (nullopt when no input leased the host).
void keepTranscripts(bool keep);
std::optional<std::string> takeLastTranscript();
// Ends the shared host; the next lease builds a new one.
void discardHost();

// The JSON text of a string value.
std::string jsonString(std::string_view text);

}  // namespace selvaro::fuzz

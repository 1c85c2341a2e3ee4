#include "support/fuzz_host.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/module_list.hpp"
#include "app/startup.hpp"
#include "bridge/names.hpp"
#include "program/downloads_command.hpp"
#include "shell/clock.hpp"
#include "support/fuzz_target.hpp"

namespace selvaro::fuzz {

const app::AppContext& compiledContext() {
  static const app::AppContext context = [] {
    auto built =
        app::buildContextOnThread([] { return app::buildContext(app::compiledBuildSettings()); });
    if (!built) {
      std::fprintf(stderr, "fuzz: %s\n", built.error().message.c_str());
      std::abort();
    }
    return std::move(*built);
  }();
  return context;
}

FuzzHost::FuzzHost(std::shared_ptr<bridge::AccessCheck> access) {
  const app::AppContext& context = compiledContext();
  const auto& traits = shell::PlatformTraits::linuxDesktop();
  bridge::BridgeConfig config;
  config.frontendUrl = context.settings.frontendUrl;
  config.os = traits.os;
  // The bench's key bytes: "HelloWorld" twice in Z85.
  constexpr std::array<std::byte, 16> keyBytes{
      std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2}, std::byte{0x6F},
      std::byte{0xB5}, std::byte{0x59}, std::byte{0xF7}, std::byte{0x5B},
      std::byte{0x86}, std::byte{0x4F}, std::byte{0xD2}, std::byte{0x6F},
      std::byte{0xB5}, std::byte{0x59}, std::byte{0xF7}, std::byte{0x5B}};
  bridge_ =
      bridge::Bridge::create(config, bridge::InvokeKey::fromBytes(keyBytes), std::move(access),
                             bridge::BridgeRuntime{.mainThread = main_, .tasks = tasks_});
  // A minute passes at every reading: every paced call finds its allowance back, so each input
  // reaches the same code whatever ran before it and however fast.
  const shell::MonotonicClock clock = [at = std::make_shared<shell::SteadyTime>()] {
    return *at += std::chrono::minutes(1);
  };
  bridge_->setProgramCommandHandler(app::programCommandHandler(desktop_, clock));

  // The program's own list, as Application registers it.
  auto modules = app::programModules(app::ModuleFacilities{
      .mainThread = main_,
      .windows = windows_,
      .tray = tray_,
      .desktop = desktop_,
      .tasks = tasks_,
      .appearance = appearance_,
      .menus = menus_,
      .traits = traits,
      .facts = shell::ProgramFacts{context.settings, context.package, context.bundleType,
                                   context.desktopEntry},
      .programMenus = [](const shell::MenuEvent&) {},
      .clock = clock,
  });
  commands_.emplace_back(bridge::kChannelFetchCommand);
  for (auto& module : modules) {
    for (const auto command : module.commandNames()) {
      commands_.push_back("plugin:" + module.name() + "|" + std::string(command));
    }
    if (!bridge_->registerModule(std::move(module))) {
      std::fputs("fuzz: a module registered twice\n", stderr);
      std::abort();
    }
  }
  commands_.emplace_back(program::kOpenDownloadsFolder);

  openMainWebView();
}

FuzzHost::~FuzzHost() {
  bridge_->close();
  main_.beginEnding();
  tasks_.stop(std::chrono::milliseconds(0));
  bridge_->endSessions();
  tray_.removeAll();
  windows_.destroyAll();
}

void FuzzHost::openMainWebView() {
  const shell::Label label{"main"};
  session_ = bridge_->openSession(bridge::SessionLabels{label, label}, {});
  shell::MainWindowSettings settings = compiledContext().settings.windows.front();
  settings.label = label.value;
  auto window = windows_.create(shell::WindowCreateOptions{
      .settings = settings,
      .profile = {},
      .icon = {},
      .hooks = bridge_->hooksFor(session_),
      .events = {},
  });
  if (!window) {
    std::fputs("fuzz: the window was not made\n", stderr);
    std::abort();
  }
  window_ = windows_.windows.at(label);
  // The web view lives inside its window; the session holds it weakly through the window.
  session_->attach(std::shared_ptr<shell::WebView>(window_, &window_->view));
  document_ = window_->view.document();
  session_->documentCreated(document_);
}

void FuzzHost::reset() {
  // Everything an input can make that holds its pages' state: a session holds its channel data,
  // resources, listeners and lane, and every answer still pending holds its session.
  std::vector<std::pair<std::weak_ptr<const void>, std::string_view>> made;
  for (const auto& [label, window] : windows_.made) {
    made.emplace_back(window, "a window");
    if (auto session = bridge_->session(label)) made.emplace_back(session, "a session");
  }
  made.emplace_back(session_, "the session");
  for (const auto& icon : tray_.icons) made.emplace_back(icon, "a tray icon");
  for (const auto& bar : menus_.bars) made.emplace_back(bar, "a menu bar");
  for (const auto& responder : responders_) made.emplace_back(responder, "a responder");

  // The web view goes, as when the program replaces it.
  bridge_->endSessions();
  tray_.removeAll();
  windows_.destroyAll();
  session_.reset();
  window_.reset();
  responders_.clear();
  windows_.created.clear();
  windows_.profiles.clear();
  windows_.made.clear();
  windows_.hooks.clear();
  windows_.onDestroyed.clear();
  windows_.destroyedAll = 0;
  tray_.specs.clear();
  tray_.icons.clear();
  tray_.removeAllCalls = 0;
  desktop_.spawned.clear();
  desktop_.opened.clear();
  desktop_.shownFolders.clear();
  desktop_.notifications.clear();
  menus_.popups.clear();
  menus_.bars.clear();
  menus_.performed.clear();
  menus_.abouts.clear();
  for (const auto& [thing, what] : made) {
    require(thing.expired(), "the reset left something the last input made alive", what);
  }
  openMainWebView();
}

std::shared_ptr<RecordingResponder> FuzzHost::responder() {
  return responders_.emplace_back(std::make_shared<RecordingResponder>());
}

namespace {

// The transcript with what differs from run to run of the same input written as placeholders:
// runs of 32 lower-case hex digits (random channel data ids), then runs of digits (resource and
// listener ids count through the whole process).
std::string withPlaceholders(std::string_view text) {
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t hex = i;
    while (hex < text.size() && isHex(text[hex])) ++hex;
    if (hex - i == 32) {
      out += "<id>";
      i = hex;
    } else if (isDigit(text[i])) {
      while (i < text.size() && isDigit(text[i])) ++i;
      out += '#';
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string FuzzHost::transcript() const {
  std::string text;
  const auto line = [&](std::string_view what, std::string_view value) {
    text.append(what).append(": ").append(value).append("\n");
  };
  for (const auto& responder : responders_) {
    for (const auto& answer : responder->answers) {
      line("answer", std::to_string(answer.status));
      for (const auto& [name, value] : answer.headers.items()) line(name, value);
      line("body",
           std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
    }
    if (responder->answers.empty()) line("answer", "none");
  }
  for (const auto& [label, window] : windows_.made) {
    line("window", label.value + (window->destroyed ? " destroyed" : ""));
    line("title", window->titleText);
    for (const auto& script : window->view.scripts) line("script", script);
  }
  for (const auto& icon : tray_.icons) {
    line("tray icon", icon->id() + (icon->removed ? " removed" : ""));
    line("tooltip", icon->shown.tooltip.value_or("-"));
    line("title", icon->shown.title.value_or("-"));
  }
  for (const auto& popup : menus_.popups) line("popup", popup.window.value);
  for (const auto& bar : menus_.bars) {
    line("menu bar", bar->window.value + (bar->removed ? " removed" : ""));
  }
  for (const auto& uri : desktop_.opened) line("opened", uri);
  for (const auto& folder : desktop_.shownFolders) line("shown folder", folder);
  for (const auto& argv : desktop_.spawned) line("spawned", argv.empty() ? "" : argv.front());
  for (const auto& notification : desktop_.notifications) {
    line("notification", notification.summary);
    line("notification body", notification.body);
  }
  return withPlaceholders(text);
}

shell::ProtocolRequest FuzzHost::request(std::string_view command, std::string_view contentType,
                                         std::vector<std::uint8_t> body) const {
  shell::ProtocolRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + std::string(command);
  request.headers = {{"Content-Type", std::string(contentType)},
                     {"Bridge-Callback", "1"},
                     {"Bridge-Error", "2"},
                     {"Bridge-Invoke-Key", std::string(kInvokeKey)},
                     {"Origin", document_.origin},
                     {"Bridge-Document", document_.id.token}};
  request.body = std::move(body);
  return request;
}

std::string jsonString(std::string_view text) {
  return bridge::dumpJson(bridge::Json(std::string(text)));
}

namespace {

// The shared host of the process's inputs. libFuzzer calls the target as a bare function, so
// what lasts from one input to the next can only live here.
struct SharedHost {
  std::optional<FuzzHost> host;
  bool leased = false;
  bool keepTranscripts = false;
  std::optional<std::string> lastTranscript;
};

SharedHost& sharedHost() {
  // The context first, so that it outlives the host at the process's exit.
  compiledContext();
  static SharedHost shared;
  return shared;
}

FuzzHost& leaseSharedHost() {
  auto& shared = sharedHost();
  require(!shared.leased, "the shared host was leased twice at once");
  shared.leased = true;
  if (!shared.host) shared.host.emplace();
  return *shared.host;
}

}  // namespace

HostLease::HostLease() : host_(leaseSharedHost()) {}

HostLease::~HostLease() {
  auto& shared = sharedHost();
  if (shared.keepTranscripts) shared.lastTranscript = host_.transcript();
  // Within the input, so that libFuzzer sees an input free everything it allocated.
  host_.reset();
  shared.leased = false;
}

void keepTranscripts(bool keep) {
  sharedHost().keepTranscripts = keep;
}

std::optional<std::string> takeLastTranscript() {
  return std::exchange(sharedHost().lastTranscript, std::nullopt);
}

void discardHost() {
  auto& shared = sharedHost();
  require(!shared.leased, "the shared host was discarded while leased");
  shared.host.reset();
}

}  // namespace selvaro::fuzz

#include "support/fuzz_host.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/module_list.hpp"
#include "app/startup.hpp"
#include "bridge/names.hpp"
#include "program/downloads_command.hpp"
#include "shell/clock.hpp"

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

  const shell::Label label{"main"};
  session_ = bridge_->openSession(bridge::SessionLabels{label, label}, {});
  shell::MainWindowSettings settings = context.settings.windows.front();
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
  session_->documentCreated(window_->view.document());
}

FuzzHost::~FuzzHost() {
  bridge_->close();
  main_.beginEnding();
  tasks_.stop(std::chrono::milliseconds(0));
  bridge_->endSessions();
  tray_.removeAll();
  windows_.destroyAll();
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
                     {"Origin", window_->view.document().origin},
                     {"Bridge-Document", window_->view.document().id.token}};
  request.body = std::move(body);
  return request;
}

std::string jsonString(std::string_view text) {
  return bridge::dumpJson(bridge::Json(std::string(text)));
}

}  // namespace selvaro::fuzz

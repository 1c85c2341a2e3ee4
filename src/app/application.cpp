#include "app/application.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/builtin_modules.hpp"
#include "bridge/scripts/page_scripts.hpp"

namespace selvaro::app {
namespace {

bridge::BridgeConfig bridgeConfig(const AppContext& context) {
  bridge::BridgeConfig config;
  config.frontendUrl = context.settings.frontendUrl;
  config.flavour = bridge::PlatformFlavour::Linux;
  config.useHttpsScheme =
      !context.settings.windows.empty() && context.settings.windows.front().useHttpsScheme;
  return config;
}

}  // namespace

shell::Result<std::unique_ptr<Application>> Application::build(shell::Platform& platform,
                                                               AppContext context,
                                                               Assembly assembly) {
  auto modules = std::move(assembly.serviceModules);
  std::unique_ptr<Application> app(
      new Application(platform, std::move(context), std::move(assembly)));
  if (auto registered = app->registerModules(std::move(modules)); !registered) {
    return std::unexpected(registered.error());
  }
  return app;
}

Application::Application(shell::Platform& platform, AppContext context, Assembly assembly)
    : platform_(platform),
      context_(std::move(context)),
      setup_(std::move(assembly.setup)),
      commandHandler_(std::move(assembly.commandHandler)) {
  auto findWebView = [this](const shell::Label& label) -> std::shared_ptr<shell::WebView> {
    auto window = platform_.windows().find(label);
    if (!window) return nullptr;
    // The web view lives as long as its window; share the window's ownership.
    return std::shared_ptr<shell::WebView>(window, &window->webview());
  };
  bridge_ = std::make_unique<bridge::Bridge>(bridgeConfig(context_), std::move(assembly.key),
                                             std::move(assembly.access), std::move(findWebView),
                                             platform_.tasks(), platform_.loop());
  bridge_->setAppCommandHandler(
      [this](bridge::Invocation& call) { return commandHandler_ && commandHandler_(*this, call); });
}

Application::~Application() = default;

shell::Result<> Application::registerModules(std::vector<bridge::Module> serviceModules) {
  // The shell's own modules first, in their fixed order, then the program's services.
  for (auto& module : builtinModules()) {
    if (auto r = bridge_->registerModule(std::move(module)); !r) return r;
  }
  for (auto& module : serviceModules) {
    if (auto r = bridge_->registerModule(std::move(module)); !r) return r;
  }
  return {};
}

std::optional<shell::ImageView> Application::defaultWindowIcon() const {
  if (context_.defaultWindowIcon.rgba.empty()) return std::nullopt;
  return context_.defaultWindowIcon;
}

std::shared_ptr<shell::Window> Application::window(const shell::Label& label) const {
  return platform_.windows().find(label);
}

shell::Result<std::shared_ptr<shell::TrayIcon>> Application::buildTray(shell::TrayIconSpec spec) {
  if (spec.onMenuEvent) addMenuHandler(std::move(spec.onMenuEvent));
  spec.onMenuEvent = [this](const shell::MenuEvent& event) { dispatchMenuEvent(event); };
  return platform_.tray().build(std::move(spec));
}

void Application::addMenuHandler(std::function<void(const shell::MenuEvent&)> handler) {
  menuHandlers_.push_back(std::move(handler));
}

void Application::dispatchMenuEvent(const shell::MenuEvent& event) {
  // A handler may request exit; iterate over a copy so registration during dispatch is safe.
  const auto handlers = menuHandlers_;
  for (const auto& handler : handlers) handler(event);
}

shell::Result<> Application::requestExit(int status) {
  return platform_.loop().requestExit(status);
}

void Application::exitCleanup() {
  if (cleanedUp_) return;
  cleanedUp_ = true;
  platform_.tray().removeAll();
  for (const auto& window : platform_.windows().all()) (void)window->hide();
}

void Application::endProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

shell::WebViewHooks Application::webViewHooks(const shell::Label& label) const {
  const auto& settings = context_.settings;
  bridge::scripts::PageScriptInputs inputs{
      .invokeKey = bridge_->invokeKey().text(),
      .os = bridge::scripts::Os::Linux,
      .window = label,
      .webview = label,
      .pattern = context_.pattern,
      .freezePrototype = settings.security.freezePrototype,
      .useHttpsScheme = bridge_->config().useHttpsScheme,
      .moduleScripts = bridge_->moduleScripts(),
  };
  shell::WebViewHooks hooks;
  hooks.documentStartScripts = bridge::scripts::documentStartScripts(inputs);
  bridge::Bridge* bridge = bridge_.get();
  hooks.onProtocolRequest = [bridge, label](shell::ProtocolRequest request,
                                            std::shared_ptr<shell::ProtocolResponder> responder) {
    bridge->handleProtocolRequest(label, std::move(request), std::move(responder));
  };
  hooks.onMessage = [bridge, label](std::string text) {
    bridge->handleFallbackMessage(label, std::move(text));
  };
  return hooks;
}

shell::Result<> Application::createStartupWindows() {
  for (const auto& settings : context_.settings.windows) {
    if (!settings.create) continue;
    const auto folders =
        profileFolders(context_.settings.identifier, platform_.desktop().dataHome(),
                       platform_.desktop().cacheHome());
    shell::WindowCreateOptions options{
        .settings = settings,
        .profile = {folders.data, folders.cache},
        .icon = context_.defaultWindowIcon,
        .hooks = webViewHooks(shell::Label{settings.label}),
    };
    auto created = platform_.windows().create(std::move(options));
    if (!created) return std::unexpected(created.error());
  }
  return {};
}

void Application::onReady() {
  context_.assets.onReady();
  auto result = createStartupWindows();
  if (result && setup_) result = setup_(*this);
  if (!result) {
    fatal_ = FatalError{"Failed to setup app: " + result.error().message};
    (void)platform_.loop().requestExit(1);
  }
}

std::expected<int, FatalError> Application::run() {
  shell::LoopHandlers handlers{
      .onReady = [this] { onReady(); },
      // The program never vetoes an exit.
      .onExitRequested = [](std::optional<int>) { return false; },
      .onExit =
          [this] {
            if (!fatal_) exitCleanup();
          },
  };
  const int status = platform_.loop().run(std::move(handlers));
  if (fatal_) return std::unexpected(*fatal_);
  return status;
}

}  // namespace selvaro::app

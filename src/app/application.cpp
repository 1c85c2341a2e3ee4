#include "app/application.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/module_list.hpp"
#include "app/startup.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "program/tray.hpp"

namespace selvaro::app {
namespace {

bridge::BridgeConfig bridgeConfig(const AppContext& context, const shell::PlatformTraits& traits) {
  bridge::BridgeConfig config;
  config.frontendUrl = context.settings.frontendUrl;
  config.os = traits.os;
  config.useHttpsScheme =
      !context.settings.windows.empty() && context.settings.windows.front().useHttpsScheme;
  return config;
}

ModuleFacilities moduleFacilities(shell::Platform& platform, const AppContext& context,
                                  shell::MenuChoiceHandler programMenus,
                                  shell::MonotonicClock clock) {
  return ModuleFacilities{
      .mainThread = platform.loop(),
      .windows = platform.windows(),
      .tray = platform.tray(),
      .desktop = platform.desktop(),
      .tasks = platform.tasks(),
      .appearance = platform.appearance(),
      .menus = platform.menus(),
      .traits = platform.traits(),
      .facts = shell::ProgramFacts{context.settings, context.package, context.bundleType,
                                   context.desktopEntry},
      .programMenus = std::move(programMenus),
      .clock = std::move(clock),
  };
}

}  // namespace

shell::Result<std::unique_ptr<Application>> Application::build(shell::Platform& platform,
                                                               AppContext context,
                                                               Assembly assembly) {
  std::unique_ptr<Application> app(
      new Application(platform, std::move(context), std::move(assembly)));
  if (auto registered = app->registerModules(); !registered) {
    return std::unexpected(registered.error());
  }
  return app;
}

Application::Application(shell::Platform& platform, AppContext context, Assembly assembly)
    : platform_(platform),
      context_(std::move(context)),
      setup_(std::move(assembly.setup)),
      clock_(std::move(assembly.clock)) {
  bridge_ = bridge::Bridge::create(
      bridgeConfig(context_, platform_.traits()), std::move(assembly.key),
      std::move(assembly.access),
      bridge::BridgeRuntime{.mainThread = platform_.loop(), .tasks = platform_.tasks()});
  bridge_->setProgramCommandHandler(programCommandHandler(platform_.desktop(), clock_));
}

Application::~Application() {
  // Also when the loop never ran: no task may outlive what it was handed.
  stopCommands();
  life_.end();
}

shell::Result<> Application::registerModules() {
  // Page-built menus reach the program's own menu handlers too (quit, show, hide).
  auto modules = programModules(moduleFacilities(
      platform_, context_,
      [this, life = life_](const shell::MenuEvent& event) {
        if (life.alive()) dispatchMenuEvent(event);
      },
      clock_));
  for (auto& module : modules) {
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
  // The tray keeps its handlers as long as the platform lives, which is longer than this
  // object: once it has gone, a late click does nothing.
  spec.onMenuEvent = [this, life = life_](const shell::MenuEvent& event) {
    if (life.alive()) dispatchMenuEvent(event);
  };
  if (auto onIcon = std::move(spec.onIconEvent)) {
    spec.onIconEvent = [life = life_, onIcon = std::move(onIcon)](const shell::TrayIconEvent& e) {
      if (life.alive()) onIcon(e);
    };
  }
  return platform_.tray().build(std::move(spec));
}

std::function<void(const shell::ActivationToken&)> Application::showRequestHandler() {
  return [this, life = life_](const shell::ActivationToken& activation) {
    if (life.alive())
      dispatchMenuEvent(shell::MenuEvent{std::string(program::kShowId), activation});
  };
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

void Application::stopCommands() {
  if (commandsStopped_) return;
  commandsStopped_ = true;
  // Later page calls are answered "the application is ending" and run nothing.
  bridge_->close();
  // From here a task that hops to the main thread is released with an error instead of
  // waiting for a loop that no longer runs, and late answers are dropped.
  platform_.loop().beginEnding();
  // Work not yet started is abandoned; running work gets the deadline, while the bridge, the
  // sessions and the services it was handed still exist.
  tasksAbandoned_ = !platform_.tasks().stop(kTaskDeadline);
  if (tasksAbandoned_) {
    std::fputs("selvaro: an asynchronous command did not finish in time; ending without it\n",
               stderr);
  }
  // Channel payloads, resources and listeners held for the pages.
  bridge_->endSessions();
}

// The orderly exit. What the user sees goes at once: no page call starts any more, the windows
// hide and the tray icons leave. Then what may take a while: tasks get their deadline
// (stopCommands), what is held for the pages is released, and the windows are destroyed directly
// (never through a close request a page could take over). The bridge and then the platform are
// released by their owners afterwards (runProgram).
void Application::exitCleanup() {
  if (cleanedUp_) return;
  cleanedUp_ = true;
  bridge_->close();
  auto& windows = platform_.windows();
  for (const auto& window : windows.all()) (void)window->hide();
  platform_.tray().removeAll();
  stopCommands();
  windows.destroyAll();
}

void Application::endProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

shell::WindowEventHooks Application::windowEventHooks(const shell::Label& window) const {
  // The window may outlive the bridge by a moment at exit; its hooks hold it weakly.
  std::weak_ptr<bridge::Bridge> weak = bridge_;
  return shell::WindowEventHooks{
      .onEvent =
          [weak, window](const shell::WindowEvent& happening) {
            if (auto bridge = weak.lock()) bridge->emit(bridge::hostEvent(window, happening));
          },
      .takesOverClose =
          [weak, window] {
            auto bridge = weak.lock();
            return bridge && bridge->closeTakenOver(window);
          },
  };
}

shell::PopupSource Application::popupSource() const {
  std::weak_ptr<bridge::Bridge> weak = bridge_;
  return [weak, opened = std::make_shared<int>(0)]() -> std::optional<shell::PopupBridge> {
    auto bridge = weak.lock();
    if (!bridge) return std::nullopt;
    shell::Label label{"popup-" + std::to_string(++*opened)};
    // No scripts of its own: the engine gives a popup its opener's document-start scripts, and
    // what they send arrives here, under the popup's own label.
    auto session = bridge->openSession(bridge::SessionLabels{label, label}, {});
    return shell::PopupBridge{.label = label,
                              .hooks = bridge->hooksFor(session),
                              .attach = [session](const std::shared_ptr<shell::WebView>& view) {
                                session->attach(view);
                              }};
  };
}

void Application::followColorScheme() {
  // Every window's pages hear of a change of the desktop's colour scheme.
  std::weak_ptr<bridge::Bridge> weak = bridge_;
  platform_.appearance().subscribe(life_, [weak, &windows = platform_.windows()](
                                              shell::ColorScheme scheme) {
    auto bridge = weak.lock();
    if (!bridge) return;
    for (const auto& window : windows.all()) {
      bridge->emit(bridge::hostEvent(window->label(), shell::window_event::ThemeChanged{scheme}));
    }
  });
}

shell::Result<> Application::createStartupWindows() {
  for (const auto& settings : context_.settings.windows) {
    if (!settings.create) continue;
    const shell::Label label{settings.label};
    bridge::scripts::PageScriptInputs inputs{
        .invokeKey = bridge_->invokeKey().text(),
        .platform = platform_.traits(),
        .window = label,
        .webview = label,
        .pattern = context_.pattern,
        .freezePrototype = context_.settings.security.freezePrototype,
        .useHttpsScheme = bridge_->config().useHttpsScheme,
        .moduleScripts = bridge_->moduleScripts(),
    };
    auto session = bridge_->openSession(bridge::SessionLabels{label, label},
                                        bridge::scripts::documentStartScripts(inputs));
    const auto folders = profileFolders(context_.profileName, platform_.desktop().dataHome(),
                                        platform_.desktop().cacheHome());
    shell::WindowCreateOptions options{
        .settings = settings,
        .profile = {folders.data, folders.cache},
        .icon = context_.defaultWindowIcon,
        .hooks = bridge_->hooksFor(session),
        .events = windowEventHooks(label),
        .popups = popupSource(),
    };
    auto created = platform_.windows().create(std::move(options));
    if (!created) {
      bridge_->endSession(label);
      return std::unexpected(created.error());
    }
    // The web view lives as long as its window; the session holds it weakly.
    const std::shared_ptr<shell::Window>& window = *created;
    session->attach(std::shared_ptr<shell::WebView>(window, &window->webview()));
    bridge_->emit(bridge::webviewCreated(label));
  }
  return {};
}

void Application::onReady() {
  context_.assets.onReady();
  followColorScheme();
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
      // A fatal start-up runs no clean-up, but its commands are stopped just as safely.
      .onExit =
          [this] {
            if (fatal_) {
              stopCommands();
            } else {
              exitCleanup();
            }
          },
  };
  const int status = platform_.loop().run(std::move(handlers));
  if (fatal_) return std::unexpected(*fatal_);
  return status;
}

}  // namespace selvaro::app

#include "app/application.hpp"

#include <cstdlib>
#include <cstdio>

namespace selvaro::app {

Application::Application(shell::Platform& platform, AppContext context, SetupStep setup)
    : platform_(platform), context_(std::move(context)), setup_(std::move(setup)) {}

Application::~Application() = default;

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

shell::Result<> Application::requestExit(int status) { return platform_.loop().requestExit(status); }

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

shell::Result<> Application::createStartupWindows() {
  for (const auto& settings : context_.settings.windows) {
    if (!settings.create) continue;
    const auto folders = profileFolders(context_.settings.identifier, platform_.desktop().dataHome(),
                                        platform_.desktop().cacheHome());
    shell::WindowCreateOptions options{
        .settings = settings,
        .profile = {folders.data, folders.cache},
        .icon = context_.defaultWindowIcon,
        .hooks = {},
    };
    auto created = platform_.windows().create(std::move(options));
    if (!created) return std::unexpected(created.error());
  }
  return {};
}

void Application::onReady() {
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

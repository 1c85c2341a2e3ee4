#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/main_thread.hpp"
#include "shell/on_main_thread.hpp"
#include "shell/result.hpp"

namespace selvaro::shell {

// The user's and the system's well-known folders, as the desktop knows them.
enum class KnownFolder {
  Music,
  Cache,
  Config,
  Data,       // roaming application data where the platform tells the two apart
  LocalData,  // application data that stays on this machine
  Documents,
  Downloads,
  Pictures,
  PublicShare,
  Videos,
  ProgramResources,  // files installed with the program
  Temp,
  State,  // application state worth keeping but not worth roaming: histories, logs
  Desktop,
  Executables,
  Fonts,
  Home,
  Runtime,
  Templates,
};

// Why the desktop names no folder.
enum class FolderAbsence {
  NotOnThisPlatform,  // the platform has no such folder at all
  NotSetUp,           // this user's desktop has not configured it
};
using KnownFolderResult = std::expected<std::string, FolderAbsence>;

// What a notification sounds like: nothing, the desktop's own notification sound, or a sound
// named by the freedesktop sound naming specification ("message-new-instant", "bell", …).
struct Silence {};
struct DesktopDefaultSound {};
struct NamedSound {
  std::string name;
};
using NotificationSound = std::variant<Silence, DesktopDefaultSound, NamedSound>;

// A desktop notification as the notification service hands it over. Summary and body are
// plain text: the platform escapes them for a server that would read markup.
struct DesktopNotification {
  std::string appName;
  std::string iconName;      // the program's icon in the desktop's icon theme
  std::string desktopEntry;  // the desktop entry's name, without ".desktop"
  std::string summary;
  std::string body;
  NotificationSound sound = Silence{};
};

// Why a desktop call failed: the system's text, and an errno value. The errno is the one the
// failure carried (a program that does not exist is ENOENT, 2); a library error without one maps
// to the nearest: not found 2, permission denied 13, anything else 5 (EIO).
struct DesktopError {
  std::string message;
  int code = 5;
};
using DesktopResult = std::expected<void, DesktopError>;
// Runs once, on the main thread, when the call has completed.
using DesktopDone = std::function<void(DesktopResult)>;

// The operating system's services as the program uses them. Thread contract: every call may be
// made from any thread and none waits. The four actions keep their order on the main thread,
// where the platform starts them (*Impl), and complete there. The queries answer where they are
// asked: they read the process's environment and the user's folder settings (a small local file
// on first use), which the main thread must not be made to read for a task.
class Desktop {
 public:
  explicit Desktop(MainThread& mainThread) : onMain_(mainThread) {}
  virtual ~Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // nullopt when absent or not valid UTF-8.
  virtual std::optional<std::string> environment(std::string_view name) const = 0;
  // Starts argv[0] (looked up in PATH) with the rest as its arguments, never through a shell,
  // and does not wait for it to end; `done` says whether it started.
  void spawnDetached(std::vector<std::string> argv, DesktopDone done) {
    onMain_.tell([this, argv = std::move(argv), done = std::move(done)]() mutable {
      spawnDetachedImpl(std::move(argv), std::move(done));
    });
  }
  // Opens an address with the system's default handler for it.
  void openUri(std::string uri, DesktopDone done) {
    onMain_.tell([this, uri = std::move(uri), done = std::move(done)]() mutable {
      openUriImpl(std::move(uri), std::move(done));
    });
  }
  // Shows a folder in the default file manager.
  void showFolder(std::string path, DesktopDone done) {
    onMain_.tell([this, path = std::move(path), done = std::move(done)]() mutable {
      showFolderImpl(std::move(path), std::move(done));
    });
  }
  // Hands a notification to the desktop's notification server.
  void notify(DesktopNotification notification, DesktopDone done) {
    onMain_.tell([this, notification = std::move(notification), done = std::move(done)]() mutable {
      notifyImpl(std::move(notification), std::move(done));
    });
  }

  virtual std::string homeFolder() const = 0;
  virtual std::string downloadFolder() const = 0;
  virtual std::string dataHome() const = 0;
  virtual std::string cacheHome() const = 0;
  // An absolute path. The first call may read the user's folder settings (a small local file),
  // so commands ask from a task rather than on the main thread.
  virtual KnownFolderResult knownFolder(KnownFolder folder) const = 0;

  // Fills with bytes from the operating system's random source.
  virtual Result<> randomBytes(std::span<std::byte> out) = 0;

 protected:
  virtual void spawnDetachedImpl(std::vector<std::string> argv, DesktopDone done) = 0;
  virtual void openUriImpl(std::string uri, DesktopDone done) = 0;
  virtual void showFolderImpl(std::string path, DesktopDone done) = 0;
  virtual void notifyImpl(DesktopNotification notification, DesktopDone done) = 0;
  MainThread& mainThread() const { return onMain_.mainThread(); }

 private:
  OnMainThread onMain_;
};

}  // namespace selvaro::shell

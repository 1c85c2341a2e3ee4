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
// made from any thread and none blocks the main thread; completions run on the main thread.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // nullopt when absent or not valid UTF-8.
  virtual std::optional<std::string> environment(std::string_view name) const = 0;
  // Starts argv[0] (looked up in PATH) with the rest as its arguments, never through a shell,
  // and does not wait for it to end; `done` says whether it started.
  virtual void spawnDetached(std::vector<std::string> argv, DesktopDone done) = 0;
  // Opens an address with the system's default handler for it.
  virtual void openUri(std::string uri, DesktopDone done) = 0;
  // Shows a folder in the default file manager.
  virtual void showFolder(std::string path, DesktopDone done) = 0;
  // Hands a notification to the desktop's notification server.
  virtual void notify(DesktopNotification notification, DesktopDone done) = 0;

  virtual std::string homeFolder() const = 0;
  virtual std::string downloadFolder() const = 0;
  virtual std::string dataHome() const = 0;
  virtual std::string cacheHome() const = 0;
  // An absolute path. The first call may read the user's folder settings (a small local file),
  // so commands ask from a task rather than on the main thread.
  virtual KnownFolderResult knownFolder(KnownFolder folder) const = 0;

  // Fills with bytes from the operating system's random source.
  virtual Result<> randomBytes(std::span<std::byte> out) = 0;
};

}  // namespace selvaro::shell

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace selvaro::shell {

// A desktop notification as the notification service hands it over.
struct DesktopNotification {
  std::string appId;
  std::string title;
  std::string body;
  std::optional<std::string> soundName;  // freedesktop sound name
  bool silent = false;
};

// The operating system's services as the program uses them. Implementations must not block
// the main thread.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // nullopt when absent or not valid UTF-8.
  virtual std::optional<std::string> environment(std::string_view name) const = 0;
  // Starts argv[0] with the rest as its arguments, never through a shell; does not wait.
  virtual Result<> spawnDetached(const std::vector<std::string>& argv) = 0;
  // Opens an address with the system's default handler.
  virtual Result<> openUri(const std::string& uri) = 0;
  // Shows a folder in the default file manager.
  virtual Result<> showFolder(const std::string& path) = 0;
  virtual Result<> notify(const DesktopNotification& notification) = 0;

  virtual std::string homeFolder() const = 0;
  virtual std::string downloadFolder() const = 0;
  virtual std::string dataHome() const = 0;
  virtual std::string cacheHome() const = 0;

  // Fills with bytes from the operating system's random source.
  virtual Result<> randomBytes(std::span<std::byte> out) = 0;
};

}  // namespace selvaro::shell

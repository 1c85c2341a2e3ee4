#pragma once

// The session-bus side of the tray tests: the test StatusNotifierWatcher service, and a client
// that reads and pokes an exported StatusNotifierItem and its D-Bus menu as a desktop host does.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/python_peer.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {

using namespace std::chrono_literals;

// How many lines of `text` hold `needle`.
int countLinesWith(const std::string& text, const std::string& needle);

// sni_watcher.py, started under /usr/bin/python3 and stopped with the object.
class WatcherService {
 public:
  // Starts the service and waits until it owns its name.
  bool start(std::chrono::milliseconds timeout = 10s);
  void stop();

 private:
  std::unique_ptr<PythonPeer> peer_;
};

struct Registration {
  std::string sender;
  std::string service;
};

// Where an item lives, as a host works it out from a registration.
struct ItemAddress {
  std::string busName;
  std::string path;
};

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  std::string type;  // "separator" for separators, else empty
  int children = 0;
};

struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// A session bus of the test's own (a dbus-daemon), which the test can take away from its peers.
class PrivateBus {
 public:
  // Starts the daemon and waits for its address; nullptr when it did not start.
  static std::unique_ptr<PrivateBus> start(std::chrono::milliseconds timeout = 10s);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // Ends the daemon and waits for it: every connection to it is closed.
  void end();

 private:
  PrivateBus() = default;
  pid_t pid_ = -1;
  std::string address_;
};

class TrayBus {
 public:
  // On the session bus of this process's environment.
  TrayBus();
  // On the bus at `address`, over a connection of its own that outlives the bus quietly.
  explicit TrayBus(const std::string& address);
  ~TrayBus();
  TrayBus(const TrayBus&) = delete;
  TrayBus& operator=(const TrayBus&) = delete;

  std::vector<Registration> registrations();
  std::vector<std::string> registeredItems();
  bool nameHasOwner(const std::string& name);
  std::optional<pid_t> pidOf(const std::string& name);

  static ItemAddress addressOf(const Registration& registration);

  // A property of org.kde.StatusNotifierItem, printed in GVariant text form, or nullopt.
  std::optional<std::string> itemProperty(const ItemAddress& item, const std::string& name);
  std::vector<Pixmap> iconPixmaps(const ItemAddress& item);
  bool callItem(const ItemAddress& item, const std::string& method, int x = 0, int y = 0);
  bool scrollItem(const ItemAddress& item, int delta, const std::string& orientation);
  // What a host does before it forwards a click or a menu choice on Wayland.
  bool provideActivationToken(const ItemAddress& item, const std::string& token);

  // The menu's object path, from the item's Menu property; empty when it has none.
  std::string menuPathOf(const ItemAddress& item);
  // Clicks the entry with this label, as a host does when the user chooses it.
  bool choose(const ItemAddress& item, const std::string& label);

  // The root's children of the menu at `menuPath`, top to bottom.
  std::vector<MenuEntry> menu(const std::string& busName, const std::string& menuPath);
  bool menuEvent(const std::string& busName, const std::string& menuPath, int id,
                 const std::string& eventId);

 private:
  GVariant* call(const std::string& busName, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* args, const char* replyType);

  GDBusConnection* bus_ = nullptr;
};

}  // namespace selvaro::testing

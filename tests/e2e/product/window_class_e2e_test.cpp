// The window's class, read from the X server as docks read it, is the one the desktop entry
// names in StartupWMClass: the dock shows the program with its own icon.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/product/x_clients.hpp"
#include "e2e/tray/tray_bus.hpp"
#include "support/host_process.hpp"
#include "support/http_server.hpp"

namespace selvaro::testing {
namespace {

std::string desktopEntryValue(const std::string& key) {
  std::ifstream in(SELVARO_DESKTOP_FILE);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

TEST(WindowClassE2E, TheWindowsClassIsTheDesktopEntrysStartupWMClass) {
  const std::string wmClass = desktopEntryValue("StartupWMClass");
  ASSERT_FALSE(wmClass.empty());
  HttpServer server;
  server.page("/", "<!doctype html><title>class</title><p>class</p>");
  TempDir home;
  auto host = HostProcess::start(
      {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->waitLoaded()) << host->stderrText();

  std::vector<XClient> clients;
  ASSERT_TRUE(waitUntil([&] {
    clients = clientsOf(host->pid());
    return !clients.empty();
  }));
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].klass, wmClass);
  EXPECT_EQ(clients[0].instance, wmClass);
}

}  // namespace
}  // namespace selvaro::testing

// The window's class, read from the X server as docks read it, is the one the desktop entry
// names in StartupWMClass: the dock shows the program with its own icon.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/product/x_clients.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

std::string desktopEntryValue(const std::string& key) {
  std::ifstream in(SELVARO_DESKTOP_FILE);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

class WindowClassE2E : public E2ETest<> {};

TEST_F(WindowClassE2E, TheWindowsClassIsTheDesktopEntrysStartupWMClass) {
  const std::string wmClass = desktopEntryValue("StartupWMClass");
  ASSERT_FALSE(wmClass.empty());
  server_.page("/", "<!doctype html><title>class</title><p>class</p>");
  ASSERT_NO_FATAL_FAILURE(startHost());

  std::vector<XClient> clients;
  ASSERT_TRUE(waitUntil([&] {
    clients = clientsOf(host_->pid());
    return !clients.empty();
  }));
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].klass, wmClass);
  EXPECT_EQ(clients[0].instance, wmClass);
}

}  // namespace
}  // namespace selvaro::testing

/*
 * Checks that the D-Bus name of an instance is valid for odd identifiers too, differs for each of
 * the profiles listed, and is the same for two spellings of one folder.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/gtk/instance/single_instance.hpp"

namespace selvaro::platform::gtk {
namespace {

TEST(InstanceBusName, IsAValidNameOfItsOwnForEachProfileFolder) {
  const std::string data = "/home/ann/.local/share/be.selvaro.desktop";
  const struct {
    std::string identifier;
    std::string folder;
  } cases[] = {
      {"be.selvaro.desktop", data},
      {"be.selvaro.desktop", data + ".dev"},
      {"be.selvaro.desktop", "/home/bob/.local/share/be.selvaro.desktop"},
      {"be.3d-print.desktop", data},
      {"be.sel varo..desktop", data},
      {"desktop", data},
      {std::string(300, 'x') + ".desktop", data},
  };
  // Equal names collapse in the set, so its final size equals the number of cases only if no two
  // of them collide.
  std::set<std::string> names;
  for (const auto& c : cases) {
    const auto name = instanceBusName(c.identifier, c.folder);
    // Unique names, which begin with a colon, also pass g_dbus_is_name but are handed out by the
    // bus and cannot be requested, so they are ruled out separately.
    EXPECT_TRUE(g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str()))
        << c.identifier << " " << c.folder << " -> " << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(cases)) << "two profiles share a name";
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(instanceBusName("be.selvaro.desktop", data).rfind("be.selvaro.desktop.", 0), 0u);
}

TEST(InstanceBusName, OneFolderSpelledTwoWaysIsOneProfile) {
  const auto tmp = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(instanceBusName("be.selvaro.desktop", tmp + "/be.selvaro.desktop"),
            instanceBusName("be.selvaro.desktop", tmp + "//./be.selvaro.desktop/"));
}

}  // namespace
}  // namespace selvaro::platform::gtk

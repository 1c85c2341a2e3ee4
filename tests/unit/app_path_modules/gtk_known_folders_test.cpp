// The Linux desktop's known folders from the XDG settings of a private home folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gtk/desktop/gtk_desktop.hpp"

namespace selvaro::platform::gtk {
namespace {

// Set before the first GLib call: GLib reads the XDG settings once per process.
class PrivateHome final : public ::testing::Environment {
 public:
  // Empty until SetUp has run, so it is meant for use inside tests, not during static
  // initialization.
  static const std::string& root() { return root_; }

  void SetUp() override {
    // mkdtemp writes the unique name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/selvaro-folders-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", root_},
        {"XDG_CONFIG_HOME", root_ + "/config"},
        {"XDG_DATA_HOME", root_ + "/data"},
        {"XDG_CACHE_HOME", root_ + "/cache"},
        {"XDG_STATE_HOME", root_ + "/state"},
        {"TMPDIR", root_ + "/tmp"},
    };
    // The final 1 overwrites values already present; otherwise the settings of whoever runs the
    // tests would show through.
    for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);
    // Only config is created, because the file below goes into it. The data, cache, state and tmp
    // folders never exist, yet their paths are expected as answers.
    std::filesystem::create_directories(root_ + "/config");
    // Documents is missing; a relative setting is not one the XDG rules accept.
    std::ofstream(root_ + "/config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Musique\"\n"
                                                       "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                                       "XDG_TEMPLATES_DIR=\"Modèles\"\n";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

 private:
  static inline std::string root_;
};

// GoogleTest takes ownership of the environment and deletes it. Registering during static
// initialization puts SetUp before the first test.
[[maybe_unused]] const auto* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);

// Drops posted work and claims that each thread is the main one, which is enough for lookups that
// answer at once.
class NoMainThread final : public shell::MainThread {
 public:
  void post(std::function<void()>) override {}
  bool isCurrent() const override { return true; }
};

// Turns an answer or its absence into text, so one table can hold both. An error other than
// NotSetUp reads as "<not on this platform>".
std::string describe(const shell::KnownFolderResult& folder) {
  if (folder) return *folder;
  return folder.error() == shell::FolderAbsence::NotSetUp ? "<not set up>"
                                                          : "<not on this platform>";
}

TEST(GtkKnownFolders, FromTheXdgSettings) {
  NoMainThread main;
  const GtkDesktop desktop(main);
  const auto& home = PrivateHome::root();
  using shell::KnownFolder;
  // "$HOME/Musique" expands to the private home, "/srv/downloads" is taken as it stands, and the
  // relative "Modèles" counts as not set up. Executables and Fonts have no variable of their own
  // here and are derived from the home and data folders.
  const struct {
    KnownFolder folder;
    std::string expected;
  } cases[] = {
      {KnownFolder::Music, home + "/Musique"},
      {KnownFolder::Cache, home + "/cache"},
      {KnownFolder::Config, home + "/config"},
      {KnownFolder::Data, home + "/data"},
      {KnownFolder::LocalData, home + "/data"},
      {KnownFolder::Documents, "<not set up>"},
      {KnownFolder::Downloads, "/srv/downloads"},
      {KnownFolder::Pictures, "<not set up>"},
      {KnownFolder::ProgramResources, "<not on this platform>"},
      {KnownFolder::Temp, home + "/tmp"},
      {KnownFolder::State, home + "/state"},
      {KnownFolder::Desktop, home + "/Desktop"},  // GLib's fallback for this one folder
      {KnownFolder::Executables, home + "/.local/bin"},
      {KnownFolder::Fonts, home + "/data/fonts"},
      {KnownFolder::Home, home},
      {KnownFolder::Templates, "<not set up>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(desktop.knownFolder(c.folder)), c.expected) << static_cast<int>(c.folder);
  }
}

// The variable changes between two lookups on the same desktop object, so its value must be read
// at each call and not remembered. It is left unset afterwards.
TEST(GtkKnownFolders, RuntimeFolderOnlyWhenTheSessionHasOne) {
  NoMainThread main;
  const GtkDesktop desktop(main);
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(describe(desktop.knownFolder(shell::KnownFolder::Runtime)), "/run/user/4242");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(describe(desktop.knownFolder(shell::KnownFolder::Runtime)), "<not set up>");
}

TEST(GtkKnownFolders, DownloadFolderAgreesWithTheKnownFolder) {
  NoMainThread main;
  const GtkDesktop desktop(main);
  // Must give the same path as KnownFolder::Downloads in the table above.
  EXPECT_EQ(desktop.downloadFolder(), "/srv/downloads");
}

}  // namespace
}  // namespace selvaro::platform::gtk

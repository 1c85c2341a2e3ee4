// The Windows rule for known folders, from the variables of a user's session.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "windows/known_folders.hpp"

namespace selvaro::windows {
namespace {

using shell::FolderAbsence;
using shell::KnownFolder;
using shell::KnownFolderResult;

using Environment = std::map<std::string, std::string, std::less<>>;

// The lookup refers to the map and does not copy it, so the map has to outlive it. An unset name
// gives nullopt while a name set to "" gives an empty string, which lets the tests pass both cases
// on to knownFolder.
EnvironmentLookup lookupIn(const Environment& environment) {
  return [&environment](std::string_view name) -> std::optional<std::string> {
    // The map's transparent comparator, std::less<>, lets a string_view be looked up without
    // building a std::string first.
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// TEMP and TMP hold different folders on purpose of the Temp case: its expected path is the one
// from TEMP, so it shows which of the two wins when both are set.
const Environment kSession{
    {"USERPROFILE", "C:\\Users\\Anne"},
    {"APPDATA", "C:\\Users\\Anne\\AppData\\Roaming"},
    {"LOCALAPPDATA", "C:\\Users\\Anne\\AppData\\Local"},
    {"PUBLIC", "C:\\Users\\Public"},
    {"TEMP", "C:\\Users\\Anne\\AppData\\Local\\Temp"},
    {"TMP", "C:\\Windows\\Temp"},
};
const std::string kProgramFolder = "C:\\Program Files\\Selvaro";

// Turns a folder or the reason for its absence into one string, so a table row can expect either.
// The markers stand in angle brackets, which a Windows path cannot contain, so they cannot be
// mistaken for a folder.
std::string describe(const KnownFolderResult& folder) {
  if (folder) return *folder;
  return folder.error() == FolderAbsence::NotSetUp ? "<not set up>" : "<not on this platform>";
}

// Several folders share an answer: Cache, LocalData and State are all LOCALAPPDATA itself, and
// Config and Data are both APPDATA. Music, Documents and their like are USERPROFILE with a fixed
// name added, and Templates lies below APPDATA. A folder with no Windows counterpart here reports
// that, which is a different answer from a variable that is missing.
TEST(WindowsKnownFolders, EveryFolderOfAUsersSession) {
  const struct {
    KnownFolder folder;
    std::string expected;
  } cases[] = {
      {KnownFolder::Music, "C:\\Users\\Anne\\Music"},
      {KnownFolder::Cache, "C:\\Users\\Anne\\AppData\\Local"},
      {KnownFolder::Config, "C:\\Users\\Anne\\AppData\\Roaming"},
      {KnownFolder::Data, "C:\\Users\\Anne\\AppData\\Roaming"},
      {KnownFolder::LocalData, "C:\\Users\\Anne\\AppData\\Local"},
      {KnownFolder::Documents, "C:\\Users\\Anne\\Documents"},
      {KnownFolder::Downloads, "C:\\Users\\Anne\\Downloads"},
      {KnownFolder::Pictures, "C:\\Users\\Anne\\Pictures"},
      {KnownFolder::PublicShare, "C:\\Users\\Public"},
      {KnownFolder::Videos, "C:\\Users\\Anne\\Videos"},
      {KnownFolder::ProgramResources, "C:\\Program Files\\Selvaro"},
      {KnownFolder::Temp, "C:\\Users\\Anne\\AppData\\Local\\Temp"},
      {KnownFolder::State, "C:\\Users\\Anne\\AppData\\Local"},
      {KnownFolder::Desktop, "C:\\Users\\Anne\\Desktop"},
      {KnownFolder::Executables, "<not on this platform>"},
      {KnownFolder::Fonts, "<not on this platform>"},
      {KnownFolder::Home, "C:\\Users\\Anne"},
      {KnownFolder::Runtime, "<not on this platform>"},
      {KnownFolder::Templates, "C:\\Users\\Anne\\AppData\\Roaming\\Microsoft\\Windows\\Templates"},
  };
  for (const auto& c : cases) {
    // The folder's number goes into the failure message because the expected path alone does not
    // identify the row.
    EXPECT_EQ(describe(knownFolder(c.folder, lookupIn(kSession), kProgramFolder)), c.expected)
        << static_cast<int>(c.folder);
  }
}

// An empty variable counts as unset, so an empty TEMP falls through to TMP. One variable does not
// stand in for another elsewhere: with USERPROFILE alone, Data is not set up rather than guessed
// from the profile. The value is not checked for being a full path either, as APPDATA set to "R"
// shows.
TEST(WindowsKnownFolders, UnsetOrEmptyVariablesLeaveTheirFoldersNotSetUp) {
  const struct {
    Environment environment;
    KnownFolder folder;
    std::string expected;
  } cases[] = {
      {{}, KnownFolder::Downloads, "<not set up>"},
      {{{"USERPROFILE", ""}}, KnownFolder::Home, "<not set up>"},
      {{{"USERPROFILE", "C:\\Users\\Anne"}}, KnownFolder::Data, "<not set up>"},
      {{{"APPDATA", "R"}}, KnownFolder::Templates, "R\\Microsoft\\Windows\\Templates"},
      {{{"TMP", "C:\\Windows\\Temp"}}, KnownFolder::Temp, "C:\\Windows\\Temp"},
      {{{"TEMP", ""}, {"TMP", "C:\\Windows\\Temp"}}, KnownFolder::Temp, "C:\\Windows\\Temp"},
      // Appended as text, as the downloads rule does.
      {{{"USERPROFILE", "C:\\Users\\Anne\\"}}, KnownFolder::Music, "C:\\Users\\Anne\\\\Music"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(knownFolder(c.folder, lookupIn(c.environment), kProgramFolder)), c.expected)
        << static_cast<int>(c.folder);
  }
  // The environment is complete here and the folder is still not set up, because ProgramResources
  // depends on the last argument and not on a variable.
  EXPECT_EQ(describe(knownFolder(KnownFolder::ProgramResources, lookupIn(kSession), std::nullopt)),
            "<not set up>");
}

}  // namespace
}  // namespace selvaro::windows

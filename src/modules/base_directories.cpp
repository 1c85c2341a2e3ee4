#include "modules/base_directories.hpp"

#include <array>

namespace selvaro::modules {
namespace {

using shell::KnownFolder;

constexpr std::array<BaseDirectory, 23> kBaseDirectories{{
    {1, "Audio", KnownFolder::Music, AppSubfolder::None},
    {2, "Cache", KnownFolder::Cache, AppSubfolder::None},
    {3, "Config", KnownFolder::Config, AppSubfolder::None},
    {4, "Data", KnownFolder::Data, AppSubfolder::None},
    {5, "LocalData", KnownFolder::LocalData, AppSubfolder::None},
    {6, "Document", KnownFolder::Documents, AppSubfolder::None},
    {7, "Download", KnownFolder::Downloads, AppSubfolder::None},
    {8, "Picture", KnownFolder::Pictures, AppSubfolder::None},
    {9, "Public", KnownFolder::PublicShare, AppSubfolder::None},
    {10, "Video", KnownFolder::Videos, AppSubfolder::None},
    {11, "Resource", KnownFolder::ProgramResources, AppSubfolder::None},
    {12, "Temp", KnownFolder::Temp, AppSubfolder::None},
    {13, "AppConfig", KnownFolder::Config, AppSubfolder::Identifier},
    {14, "AppData", KnownFolder::Data, AppSubfolder::Identifier},
    {15, "AppLocalData", KnownFolder::LocalData, AppSubfolder::Identifier},
    {16, "AppCache", KnownFolder::Cache, AppSubfolder::Identifier},
    {17, "AppLog", KnownFolder::State, AppSubfolder::Logs},
    {18, "Desktop", KnownFolder::Desktop, AppSubfolder::None},
    {19, "Executable", KnownFolder::Executables, AppSubfolder::None},
    {20, "Font", KnownFolder::Fonts, AppSubfolder::None},
    {21, "Home", KnownFolder::Home, AppSubfolder::None},
    {22, "Runtime", KnownFolder::Runtime, AppSubfolder::None},
    {23, "Template", KnownFolder::Templates, AppSubfolder::None},
}};

std::string absenceText(const BaseDirectory& directory, shell::FolderAbsence absence) {
  const std::string name(directory.name);
  switch (absence) {
    case shell::FolderAbsence::NotOnThisPlatform:
      return "the " + name + " directory does not exist on this platform";
    case shell::FolderAbsence::NotSetUp:
      break;
  }
  return "the " + name + " directory is not set up for this user";
}

// "." when the base directory is the desktop's folder itself.
std::string appSubfolder(AppSubfolder subfolder, std::string_view identifier,
                         const PathRules& rules) {
  switch (subfolder) {
    case AppSubfolder::None:
      break;
    case AppSubfolder::Identifier:
      return std::string(identifier);
    case AppSubfolder::Logs:
      return rules.join(std::array{std::string(identifier), std::string("logs")});
  }
  return ".";
}

}  // namespace

std::span<const BaseDirectory> baseDirectories() {
  return kBaseDirectories;
}

std::optional<BaseDirectory> findBaseDirectory(long long number) {
  if (number < 1 || number > static_cast<long long>(kBaseDirectories.size())) return std::nullopt;
  return kBaseDirectories[static_cast<std::size_t>(number - 1)];
}

shell::Result<std::string> resolveBaseDirectory(const BaseDirectory& directory,
                                                const shell::Desktop& desktop,
                                                std::string_view identifier, const PathRules& rules,
                                                const std::optional<std::string>& relative) {
  const auto base = desktop.knownFolder(directory.folder);
  if (!base) return shell::fail(absenceText(directory, base.error()));
  auto folder = rules.below(*base, appSubfolder(directory.subfolder, identifier, rules));
  // `relative` is checked against the application's folder, not the desktop's one above it.
  if (!folder || !relative) return folder;
  return rules.below(*folder, *relative);
}

}  // namespace selvaro::modules

/*
 * Turns a known folder into a path string using variables read through the caller's lookup. The
 * switch picks the source, and one shared check rejects an absent or empty value before a
 * subfolder is joined to it. The disk is never consulted, so a returned path need not exist.
 */
#include "windows/known_folders.hpp"

namespace selvaro::windows {

using shell::FolderAbsence;
using shell::KnownFolder;
using shell::KnownFolderResult;

namespace {

KnownFolderResult present(std::optional<std::string> value) {
  // Empty counts as absent; otherwise joining "Music" to it would give "\Music", a path at the
  // root of the current drive.
  if (!value || value->empty()) return std::unexpected(FolderAbsence::NotSetUp);
  return std::move(*value);
}

KnownFolderResult variable(const EnvironmentLookup& environment, std::string_view name) {
  return present(environment(name));
}

KnownFolderResult inside(const EnvironmentLookup& environment, std::string_view name,
                         std::string_view subfolder) {
  auto base = variable(environment, name);
  // An absence passes through untouched. A base of C:\Users\Ana gives C:\Users\Ana\Music, while a
  // base already ending in a backslash gets a second one.
  if (base) *base += "\\" + std::string(subfolder);
  return base;
}

}  // namespace

KnownFolderResult knownFolder(KnownFolder folder, const EnvironmentLookup& environment,
                              const std::optional<std::string>& programFolder) {
  switch (folder) {
    case KnownFolder::Music:
      return inside(environment, "USERPROFILE", "Music");
    case KnownFolder::Cache:
    case KnownFolder::LocalData:
    case KnownFolder::State:
      return variable(environment, "LOCALAPPDATA");
    case KnownFolder::Config:
    case KnownFolder::Data:
      return variable(environment, "APPDATA");
    case KnownFolder::Documents:
      return inside(environment, "USERPROFILE", "Documents");
    case KnownFolder::Downloads:
      return inside(environment, "USERPROFILE", "Downloads");
    case KnownFolder::Pictures:
      return inside(environment, "USERPROFILE", "Pictures");
    case KnownFolder::PublicShare:
      return variable(environment, "PUBLIC");
    case KnownFolder::Videos:
      return inside(environment, "USERPROFILE", "Videos");
    case KnownFolder::ProgramResources:
      return present(programFolder);
    case KnownFolder::Temp:
      // TMP is consulted only when TEMP is unset or empty, and its absence then becomes the
      // answer.
      if (auto temp = variable(environment, "TEMP")) return temp;
      return variable(environment, "TMP");
    case KnownFolder::Desktop:
      return inside(environment, "USERPROFILE", "Desktop");
    case KnownFolder::Home:
      return variable(environment, "USERPROFILE");
    case KnownFolder::Templates:
      return inside(environment, "APPDATA", "Microsoft\\Windows\\Templates");
    case KnownFolder::Executables:
    case KnownFolder::Fonts:
    case KnownFolder::Runtime:
      break;
  }
  return std::unexpected(FolderAbsence::NotOnThisPlatform);
}

}  // namespace selvaro::windows

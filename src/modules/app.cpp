#include "modules/app.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace selvaro::modules {
namespace {

// The version of the window and web-view shell the page is told it runs on.
constexpr std::string_view kHostVersion = "2.9.5";

// The installer kind a packaging code stands for; nullopt for a code the program does not know.
std::optional<std::string_view> bundleTypeName(std::string_view packagingCode) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNames{{
      {"NSS", "nsis"},
      {"DEB", "deb"},
      {"RPM", "rpm"},
      {"APP", "appimage"},
      {"MSI", "msi"},
  }};
  for (const auto& [code, name] : kNames) {
    if (code == packagingCode) return name;
  }
  return std::nullopt;
}

}  // namespace

bridge::Module appModule(const shell::ProgramFacts& facts) {
  using bridge::CommandContext;
  using bridge::Invocation;

  bridge::Module module("app");
  module
      .sync("name",
            [name = facts.package.name](CommandContext&, Invocation& call) { call.resolve(name); })
      .sync("version", [version = facts.package.version.text()](
                           CommandContext&, Invocation& call) { call.resolve(version); })
      .sync("identifier", [identifier = facts.settings.identifier](
                              CommandContext&, Invocation& call) { call.resolve(identifier); })
      .sync("host_version", [](CommandContext&, Invocation& call) { call.resolve(kHostVersion); })
      .sync("bundle_type",
            [bundle = bundleTypeName(facts.bundleType)](CommandContext&, Invocation& call) {
              call.resolve(bundle ? bridge::Json(*bundle) : bridge::Json());
            });
  return module;
}

}  // namespace selvaro::modules

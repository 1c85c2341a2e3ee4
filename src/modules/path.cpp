/*
 * Offers the page its path commands as one module. Each command's JSON arguments pass first
 * through the ArgTraits readers here, which turn them into PathText, PathList or BaseDirectory or
 * give back an error text, so the handlers work on checked values. The handlers then hand the work
 * to a PathRules built for the platform's separator. Only the directory command also needs the
 * desktop and the application identifier, and it is the one registered as a task.
 */
#include "modules/path.hpp"

#include <string>
#include <vector>

#include "bridge/scripts/page_scripts.hpp"
#include "modules/base_directories.hpp"
#include "modules/path_rules.hpp"

namespace selvaro::modules {
namespace {

// A path from the page; an empty one names nothing and is refused.
struct PathText {
  std::string value;
};

// Several paths from the page. The list itself may be empty, but no entry in it is.
struct PathList {
  std::vector<std::string> values;
};

}  // namespace
}  // namespace selvaro::modules

namespace selvaro::bridge {

template <>
struct ArgTraits<modules::PathText> {
  static std::expected<modules::PathText, std::string> read(const Json& value,
                                                            const Invocation& call) {
    auto text = ArgTraits<std::string>::read(value, call);
    if (!text) return std::unexpected(text.error());
    if (text->empty()) return std::unexpected(std::string("the path is empty"));
    return modules::PathText{std::move(*text)};
  }
};

template <>
struct ArgTraits<modules::PathList> {
  static std::expected<modules::PathList, std::string> read(const Json& value,
                                                            const Invocation& call) {
    auto texts = ArgTraits<std::vector<std::string>>::read(value, call);
    if (!texts) return std::unexpected(texts.error());
    // The first empty entry refuses the whole list, and its zero-based index tells the page which
    // one: ["/a", "", ""] is reported at index 1.
    for (std::size_t i = 0; i < texts->size(); ++i) {
      if ((*texts)[i].empty()) {
        return std::unexpected("the path at index " + std::to_string(i) + " is empty");
      }
    }
    return modules::PathList{std::move(*texts)};
  }
};

template <>
struct ArgTraits<modules::BaseDirectory> {
  static std::expected<modules::BaseDirectory, std::string> read(const Json& value,
                                                                 const Invocation&) {
    // The type is checked before get<long long>, so a string or a fraction such as 1.5 takes the
    // same error path as an integer that names no directory.
    if (value.is_number_integer()) {
      if (auto found = modules::findBaseDirectory(value.get<long long>())) return *found;
    }
    return std::unexpected("expected a base directory number from 1 to " +
                           std::to_string(modules::baseDirectories().size()) + ", got " +
                           dumpJson(value));
  }
};

}  // namespace selvaro::bridge

namespace selvaro::modules {

bridge::Module pathModule(const shell::PlatformTraits& platform, shell::Desktop& desktop,
                          std::string identifier) {
  using bridge::CommandContext;
  using bridge::Invocation;
  using bridge::Optional;
  using bridge::Required;

  bridge::Module module("path");
  module.withScript(bridge::scripts::pathModuleScript(platform));
  // Each handler below captures its own copy of the rules, because this local is gone once the
  // module is returned. The desktop is captured by address instead, so it must outlive the module.
  const PathRules rules(platform);
  module
      .sync(
          "basename",
          [rules](CommandContext&, Invocation& call, PathText path,
                  std::optional<std::string> ext) {
            // A missing `ext` becomes an empty suffix, which basename takes as nothing to cut off.
            call.resolve(rules.basename(path.value, ext.value_or("")));
          },
          Required<PathText>{"path"}, Optional<std::string>{"ext"})
      .sync(
          "dirname",
          [rules](CommandContext&, Invocation& call, PathText path) {
            call.resolve(rules.dirname(path.value));
          },
          Required<PathText>{"path"})
      .sync(
          "extname",
          [rules](CommandContext&, Invocation& call, PathText path) {
            call.resolve(rules.extname(path.value));
          },
          Required<PathText>{"path"})
      .sync(
          "is_absolute",
          [rules](CommandContext&, Invocation& call, PathText path) {
            call.resolve(rules.isAbsolute(path.value));
          },
          Required<PathText>{"path"})
      .sync(
          "normalize",
          [rules](CommandContext&, Invocation& call, PathText path) {
            call.resolve(rules.normalize(path.value));
          },
          Required<PathText>{"path"})
      .sync(
          "join",
          [rules](CommandContext&, Invocation& call, PathList paths) {
            call.resolve(rules.join(paths.values));
          },
          Required<PathList>{"paths"})
      .sync(
          "resolve",
          [rules](CommandContext&, Invocation& call, PathList paths) {
            // Unlike the purely textual commands above, this one can fail when no path is
            // absolute, so the Result goes to settle rather than a plain value to resolve.
            call.settle(rules.resolve(paths.values));
          },
          Required<PathList>{"paths"})
      // A task: the desktop may read the user's folder settings on first use.
      .async(
          "resolve_directory",
          [rules, desktop = &desktop, identifier = std::move(identifier)](
              CommandContext&, Invocation& call, BaseDirectory directory,
              std::optional<PathText> path) {
            // The optional PathText is unwrapped to an optional string, so a path left out stays
            // distinct from one that was given.
            call.settle(
                resolveBaseDirectory(directory, *desktop, identifier, rules,
                                     path ? std::optional(std::move(path->value)) : std::nullopt));
          },
          Required<BaseDirectory>{"directory"}, Optional<PathText>{"path"});
  return module;
}

}  // namespace selvaro::modules

#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/module.hpp"
#include "shell/clock.hpp"
#include "shell/desktop.hpp"

namespace selvaro::services {

// A program the page may name in `with`, as the table of accepted names selects it.
struct NamedProgram {
  std::string program;
};

// Looks the page's text up in the table after lower-casing it; the error is the reason of the
// argument error: "unknown program <text>", with the text as the page sent it.
std::expected<NamedProgram, std::string> namedProgram(std::string_view with);

// The rule an address must meet before anything opens it: a regular expression that must match
// at the start of the address, with Unicode word characters for \w and "." any character but a
// line feed.
class OpenRule {
 public:
  // "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+"
  static const OpenRule& standard();

  // Whether the expression matches; an address holding a NUL never passes (the desktop would
  // open only what comes before it).
  bool allows(std::string_view address) const;
  const std::string& expression() const { return expression_; }
  // "Scoped command argument at position 0 was found, but failed regex validation <expression>"
  std::string refusal() const;

 private:
  struct Compiled;
  explicit OpenRule(std::string expression);

  std::string expression_;
  std::shared_ptr<const Compiled> compiled_;
};

// "Scoped shell IO error: <message> (os error <code>)"
std::string shellIoError(const shell::DesktopError& error);

// The link opener that the module puts into every page.
std::string_view linkOpenerScript();

// `open` (run on the task runner; answered when the desktop has started the handler or the
// program) at the pace of bridge::limits::kOpens per web view on `clock`, plus the process
// commands, which are never granted and start nothing if reached.
bridge::Module shellModule(shell::Desktop& desktop,
                           shell::MonotonicClock clock = shell::systemMonotonicClock());

}  // namespace selvaro::services

template <>
struct selvaro::bridge::ArgTraits<selvaro::services::NamedProgram> {
  static std::expected<services::NamedProgram, std::string> read(const Json& value,
                                                                 const Invocation& call) {
    auto text = ArgTraits<std::string>::read(value, call);
    if (!text) return std::unexpected(std::move(text.error()));
    return services::namedProgram(*text);
  }
};

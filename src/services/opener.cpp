#include "services/opener.hpp"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/allowances.hpp"
#include "bridge/session.hpp"

namespace selvaro::services {
namespace {

constexpr std::string_view kStandardRule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

struct ProgramName {
  std::string_view accepted;  // after lower-casing
  std::string_view program;
};

constexpr std::array<ProgramName, 12> kPrograms{{
    {"open", "open"},
    {"start", "start"},
    {"xdg-open", "xdg-open"},
    {"gio", "gio"},
    {"gnome-open", "gnome-open"},
    {"kde-open", "kde-open"},
    {"wslview", "wslview"},
    {"firefox", "firefox"},
    {"chrome", "google-chrome"},
    {"google chrome", "google-chrome"},
    {"chromium", "chromium"},
    {"safari", "safari"},
}};

// ICU counts in int32_t: a longer text cannot be handed over whole, so it is not handed over.
std::optional<icu::UnicodeString> unicodeText(std::string_view utf8) {
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

// No program's name is that long: an empty result matches none.
std::string lowerCase(std::string_view text) {
  auto unicode = unicodeText(text);
  if (!unicode) return {};
  unicode->toLower(icu::Locale::getRoot());
  std::string out;
  unicode->toUTF8String(out);
  return out;
}

}  // namespace

std::expected<NamedProgram, std::string> namedProgram(std::string_view with) {
  const std::string lowered = lowerCase(with);
  for (const auto& name : kPrograms) {
    if (name.accepted == lowered) return NamedProgram{std::string(name.program)};
  }
  return std::unexpected("unknown program " + std::string(with));
}

// ICU patterns are immutable and may be shared by threads; each match makes its own matcher.
struct OpenRule::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

OpenRule::OpenRule(std::string expression) : expression_(std::move(expression)) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  auto compiled = std::make_shared<Compiled>();
  // Unix lines: "." refuses only the line feed, as the rule means, not also \r or U+2028.
  compiled->pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expression_),
                                                     UREGEX_UNIX_LINES, where, status));
  if (U_FAILURE(status)) compiled->pattern.reset();  // a rule that cannot compile allows nothing
  compiled_ = std::move(compiled);
}

const OpenRule& OpenRule::standard() {
  static const OpenRule rule{std::string(kStandardRule)};
  return rule;
}

bool OpenRule::allows(std::string_view address) const {
  if (!compiled_->pattern) return false;
  // The desktop reads an address only up to a NUL: what it would open is not what was checked.
  if (address.find('\0') != std::string_view::npos) return false;
  const auto input = unicodeText(address);
  if (!input) return false;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(*input, status));
  if (U_FAILURE(status)) return false;
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

std::string OpenRule::refusal() const {
  return "Scoped command argument at position 0 was found, but failed regex validation " +
         expression_;
}

std::string shellIoError(const shell::DesktopError& error) {
  return "Scoped shell IO error: " + error.message + " (os error " + std::to_string(error.code) +
         ")";
}

bridge::Module shellModule(shell::Desktop& desktop, shell::MonotonicClock clock) {
  using bridge::CommandContext;
  using bridge::Invocation;

  bridge::Module module("shell");
  module.withScript(std::string(linkOpenerScript()));
  module.async(
      "open",
      [desktop = &desktop, clock = std::move(clock)](CommandContext& context, Invocation& call,
                                                     std::string path,
                                                     std::optional<NamedProgram> with) {
        const OpenRule& rule = OpenRule::standard();
        if (!rule.allows(path)) return call.rejectMessage(rule.refusal());
        if (!context.session().allowances().take("open", bridge::limits::kOpens, clock())) {
          return call.rejectMessage(
              bridge::paceRefusal("addresses opened by this web view", bridge::limits::kOpens));
        }
        auto done = [answer = call.responder()](shell::DesktopResult result) {
          if (result) return answer.resolve(nullptr);
          answer.rejectMessage(shellIoError(result.error()));
        };
        if (with) {
          // The address is one argument of its own: it can never become an option of the
          // program or be split by a shell.
          desktop->spawnDetached({std::move(with->program), std::move(path)}, std::move(done));
        } else {
          desktop->openUri(std::move(path), std::move(done));
        }
      },
      bridge::Required<std::string>{"path"}, bridge::Optional<NamedProgram>{"with"});
  // Never granted to a page; should one ever get here, it starts nothing.
  for (const char* command : {"execute", "spawn", "kill", "stdin_write"}) {
    module.sync(command, [](CommandContext&, Invocation& call) {
      call.rejectMessage("Command " + std::string(call.commandName()) +
                         " is not available: this program starts no processes for a page");
    });
  }
  return module;
}

}  // namespace selvaro::services

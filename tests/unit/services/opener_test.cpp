// The external opener: the address rule, the names a page may give for a program, and `open`
// as the page calls it, with what the desktop is then asked to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/opener.hpp"
#include "unit/services/services_fixture.hpp"

namespace selvaro::services {
namespace {

using testing::ServicesFixture;
using Call = selvaro::testing::FakeDesktop::Call;

// The complete reply to an address the rule refuses. It quotes the expression, so a change to the
// rule has to be made here and in the test of OpenRule as well.
constexpr std::string_view kRefusal =
    R"(error: Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

TEST(OpenRule, AddressesThatMayBeOpened) {
  const struct {
    std::string address;
    bool allowed;
  } cases[] = {
      {"https://app.selvaro.be/invoices/42", true},
      {"http://example.be", true},
      {"https://ab", true},  // two word characters: the group takes one, ".+" the other
      {"https://a", false},
      {"https://", false},
      {"https://-selvaro.be", false},  // the character after "//" must be a word character
      {"HTTPS://app.selvaro.be", false},
      {"Mailto:info@selvaro.be", false},
      {"mailto:info@selvaro.be", true},
      {"mailto:", false},
      {"mailto:a", false},
      {"tel:+3221234567", false},  // "+" is not a word character
      {"tel:003221234567", true},
      {"ftp://files.selvaro.be/x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"/home/user/invoice.pdf", false},
      {" https://app.selvaro.be", false},  // anchored at the start
      {"https://ab\nmore", true},          // only the start must match
      {"https://ab\n", true},
      {"https://a\n", false},
      {"https://ab\rmore", true},  // "." refuses only the line feed
      {"https://a\r", true},
      {"https://a\xE2\x80\xA8", true},  // nor the Unicode line separator
      {"https://élan.be", true},        // letters beyond ASCII are word characters
      {"https://日本.jp", true},
      {"https://e\xCC\x81x", true},  // a combining mark is a word character
      {"https://٣٤.example", true},  // so are other decimal digits
      {"https://a_b", true},         // and connector punctuation
      {"https://a", false},
      {std::string("https://ab\0cd", 13), false},  // the desktop would open "https://ab" only
      {std::string("https://app.selvaro.be\0", 23), false},
  };
  const OpenRule& rule = OpenRule::standard();
  for (const auto& c : cases) EXPECT_EQ(rule.allows(c.address), c.allowed) << c.address;
  // Pins the text of the expression, which pages see in the refusal message.
  EXPECT_EQ(rule.expression(), R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
}

// The name is lower-cased and then looked up whole, so spaces around it, a path or added arguments
// make it unknown. The table is not symmetric: "chrome" and "google chrome" give google-chrome,
// yet "google-chrome" is itself no accepted name.
TEST(NamedProgram, TheTableOfNamesAfterLowerCasing) {
  // The Kelvin sign literal is split in two because a hexadecimal escape takes as many digits as
  // follow: joined, the "de" of "de-open" would become part of the last byte.
  const struct {
    std::string with;
    std::string program;  // empty: refused
  } cases[] = {
      {"open", "open"},
      {"start", "start"},
      {"xdg-open", "xdg-open"},
      {"gio", "gio"},
      {"gnome-open", "gnome-open"},
      {"kde-open", "kde-open"},
      {"wslview", "wslview"},
      {"firefox", "firefox"},
      {"Firefox", "firefox"},
      {"FIREFOX", "firefox"},
      {"chrome", "google-chrome"},
      {"google chrome", "google-chrome"},
      {"Google Chrome", "google-chrome"},
      {"chromium", "chromium"},
      {"safari", "safari"},
      {"google-chrome", ""},
      {"googlechrome", ""},
      {" firefox", ""},
      {"firefox ", ""},
      {"/usr/bin/firefox", ""},
      {"firefox --new-window", ""},
      {"", ""},
      {"\xE2\x84\xAA"
       "de-open",
       "kde-open"},  // the Kelvin sign lower-cases to "k"
  };
  for (const auto& c : cases) {
    const auto program = namedProgram(c.with);
    if (c.program.empty()) {
      // Fatal, because an error can be read only from a failed result.
      ASSERT_FALSE(program) << c.with;
      // The message repeats the name as the page gave it, with its spaces and before lower-casing.
      EXPECT_EQ(program.error(), "unknown program " + c.with);
    } else {
      ASSERT_TRUE(program) << c.with;
      EXPECT_EQ(program->program, c.program) << c.with;
    }
  }
}

class OpenCommand : public ServicesFixture {};

// Without a program the address goes to the desktop's handler, and nothing is spawned.
TEST_F(OpenCommand, OpensAnAllowedAddressWithTheDefaultHandler) {
  EXPECT_EQ(answer("shell|open", R"({"path": "https://app.selvaro.be/help"})"), "null");
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://app.selvaro.be/help"}));
  EXPECT_TRUE(desktop.spawned.empty());
}

TEST_F(OpenCommand, ANamedProgramGetsTheAddressAsOneArgument) {
  EXPECT_EQ(
      answer("shell|open", R"({"path": "https://a.be/x y --profile /tmp", "with": "Chrome"})"),
      "null");
  // The spaces and the "--profile" stay inside one element of the argument list, so text in an
  // address cannot become an option of its own.
  EXPECT_EQ(desktop.spawned, (std::vector<std::vector<std::string>>{
                                 {"google-chrome", "https://a.be/x y --profile /tmp"}}));
  // A null program counts as none given, so this takes the default handler.
  EXPECT_EQ(answer("shell|open", R"({"path": "mailto:info@selvaro.be", "with": null})"), "null");
  // Holds one address after two calls, which shows that the call with a named program did not also
  // go through the default handler.
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"mailto:info@selvaro.be"}));
}

TEST_F(OpenCommand, RefusalsStartNothing) {
  // The address is checked even when the program is a known one, as the file address with firefox
  // shows. The javascript case needs the delimiter x, because the text itself contains a
  // parenthesis followed by a quotation mark, which would end a plain raw string.
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {R"({"path": "https://a"})", std::string(kRefusal)},
      {R"({"path": "file:///etc/passwd", "with": "firefox"})", std::string(kRefusal)},
      {R"x({"path": "javascript:alert(1)"})x", std::string(kRefusal)},
      {R"({})", "error: command open missing required key path"},
      {R"({"path": 5})",
       "error: invalid args `path` for command `open`: [json.exception.type_error.302] type must "
       "be string, but is number"},
      {R"({"path": "https://app.selvaro.be", "with": "google-chrome"})",
       "error: invalid args `with` for command `open`: unknown program google-chrome"},
      {R"({"path": "https://app.selvaro.be", "with": "sh -c 'rm -rf ~'"})",
       "error: invalid args `with` for command `open`: unknown program sh -c 'rm -rf ~'"},
      {R"({"path": "https://app.selvaro.be", "with": 1})",
       "error: invalid args `with` for command `open`: [json.exception.type_error.302] type must "
       "be string, but is number"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer("shell|open", c.body), c.expected) << c.body;
  // Checked after all the cases, since whatever any of them had started would still be listed.
  EXPECT_TRUE(desktop.opened.empty());
  EXPECT_TRUE(desktop.spawned.empty());
}

TEST_F(OpenCommand, ADesktopFailureIsTheShellIoErrorWithItsErrno) {
  // A named program goes through Spawn and the default handler through OpenUri, so each path gets
  // its own failure. The number in the braces comes back as the "(os error 2)" at the end of the
  // reply.
  desktop.fail(Call::Spawn,
               {"Failed to execute child process “firefox” (No such file or directory)", 2});
  EXPECT_EQ(answer("shell|open", R"({"path": "https://app.selvaro.be", "with": "firefox"})"),
            "error: Scoped shell IO error: Failed to execute child process “firefox” (No such "
            "file or directory) (os error 2)");
  desktop.fail(Call::OpenUri, {"No application is registered as handling this file", 5});
  EXPECT_EQ(answer("shell|open", R"({"path": "tel:003221234567"})"),
            "error: Scoped shell IO error: No application is registered as handling this file "
            "(os error 5)");
}

// The arguments are plausible ones, so the refusal cannot be put down to a malformed call. The
// reply also differs from the "not found" given for unknown commands.
TEST_F(OpenCommand, ProcessCommandsThatReachTheModuleStartNothing) {
  for (const char* command : {"execute", "spawn", "kill", "stdin_write"}) {
    const auto answered = answer(std::string("shell|") + command,
                                 R"({"program": "sh", "args": ["-c", "true"], "pid": 1})");
    EXPECT_EQ(answered, std::string("error: Command ") + command +
                            " is not available: this program starts no processes for a page");
  }
  EXPECT_TRUE(desktop.spawned.empty());
}

}  // namespace
}  // namespace selvaro::services

// Shortcuts as pages write them, read into modifiers and a key.
#include <gtest/gtest.h>

#include "modules/menu/accelerator.hpp"

namespace selvaro::modules {
namespace {

// Each text must give exactly the listed modifiers and key; fields left out of an expected value
// keep their defaults.
TEST(Accelerator, ReadsModifiersAndOneKeyInAnyCase) {
  struct Case {
    const char* text;
    shell::Accelerator expected;
  };
  // Several spellings share one result: CmdOrCtrl, Ctrl and Control set `control`, Cmd and Super
  // set `super`, Alt and Option set `alt`. Letters come out in lower case, while named keys take a
  // fixed spelling, so PageDown gives Page_Down. In "Ctrl++" the first plus separates and the
  // second is the key.
  const Case cases[] = {
      {"CmdOrCtrl+S", {.control = true, .key = "s"}},
      {"ctrl+shift+z", {.control = true, .shift = true, .key = "z"}},
      {"Alt+F4", {.alt = true, .key = "F4"}},
      {"Super+Space", {.super = true, .key = "space"}},
      {"Cmd+Option+Escape", {.alt = true, .super = true, .key = "Escape"}},
      {"Ctrl+Plus", {.control = true, .key = "plus"}},
      {"Ctrl++", {.control = true, .key = "plus"}},
      {"Control+-", {.control = true, .key = "minus"}},
      {"Shift+PageDown", {.shift = true, .key = "Page_Down"}},
      {"F12", {.key = "F12"}},
      {"Ctrl+,", {.control = true, .key = "comma"}},
      {"Ctrl+ArrowUp", {.control = true, .key = "Up"}},
      {"Ctrl+1", {.control = true, .key = "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parseAccelerator(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(Accelerator, SaysWhatIsWrongWithTheText) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The counterpart of "Ctrl++": a plus with nothing after it, or a doubled one before another
  // key, leaves an empty part. Messages quote the text as written, not lower-cased.
  const Case cases[] = {
      {"", "an accelerator must not be empty"},
      {"Ctrl+Foo", "\"Ctrl+Foo\": unknown key \"Foo\""},
      {"Ctrl+Shift", "\"Ctrl+Shift\": no key after the modifiers"},
      {"A+B", "\"A+B\": more than one key"},
      {"Ctrl+", "\"Ctrl+\": empty part between \"+\" signs"},
      {"Ctrl++S", "\"Ctrl++S\": empty part between \"+\" signs"},
      {"F25", "\"F25\": unknown key \"F25\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parseAccelerator(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace selvaro::modules

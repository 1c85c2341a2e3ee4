// Text written into XML: exactly the characters each place needs become entities.
#include <gtest/gtest.h>

#include "shell/markup.hpp"

namespace selvaro::shell {
namespace {

// Runs escapeXml over a table of inputs and compares the whole output, so an entity too many fails
// just as one too few does.
TEST(EscapeXml, EachPlaceGetsItsEntitiesAndNothingElseChanges) {
  // Quotes stay as they are under ElementText but become entities under AttributeSafe; an
  // ampersand that already starts an entity is escaped again.
  const struct {
    std::string text;
    Escaping escaping;
    std::string expected;
  } cases[] = {
      {"Smith & Co <b>", Escaping::ElementText, "Smith &amp; Co &lt;b&gt;"},
      {R"("quoted" 'single')", Escaping::ElementText, R"("quoted" 'single')"},
      {R"(<a href="x">'y'</a>)", Escaping::AttributeSafe,
       "&lt;a href=&quot;x&quot;&gt;&apos;y&apos;&lt;/a&gt;"},
      {"&amp; stays text", Escaping::ElementText, "&amp;amp; stays text"},
      {"line\nbreak\ttab € ü", Escaping::AttributeSafe, "line\nbreak\ttab € ü"},
      {"", Escaping::AttributeSafe, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeXml(c.text, c.escaping), c.expected) << c.text;
}

}  // namespace
}  // namespace selvaro::shell

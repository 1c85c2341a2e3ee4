// The lexical path rules: each case is an input as a page would send it and the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/path_rules.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {
namespace {

// The separator is passed in rather than taken from the system, so the expected answers are the
// same wherever the tests run.
const PathRules kPosix('/');

struct OneArgumentCase {
  std::string path;
  std::string expected;
};

// Trailing separators are dropped before the last name is taken, so "a//b//" gives "b", and a path
// of nothing but separators gives an empty name. The suffix is compared as plain text, not as an
// extension: "txt" without its dot cuts "b.txt" down to "b.", and a suffix that does not match
// leaves the name whole.
TEST(PathRules, Basename) {
  const struct {
    std::string path, suffix, expected;
  } cases[] = {
      {"/a/b.txt", "", "b.txt"},
      {"/a/b/", "", "b"},
      {"a//b//", "", "b"},
      {"b", "", "b"},
      {"/", "", ""},
      {"//", "", ""},
      {"..", "", ".."},
      {"/a/b.txt", ".txt", "b"},
      {"/a/b.txt", "txt", "b."},
      {"/a/b.txt", ".md", "b.txt"},
      {"/a/.txt", ".txt", ".txt"},  // the whole name is never cut away
      {"/a/b.txt/", ".txt", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kPosix.basename(c.path, c.suffix), c.expected) << c.path << " minus " << c.suffix;
  }
}

// The last name goes together with the separators around it, and what is left stays as written:
// "//a//b" gives "//a", and "/a/../b" gives "/a/.." because nothing is normalized here. When no
// folder remains, the answer is "/" for a path that began at the root and "." for a relative or
// empty one.
TEST(PathRules, Dirname) {
  const OneArgumentCase cases[] = {
      {"/a/b/", "/a"}, {"/a/b", "/a"}, {"/a", "/"},          {"/", "/"},      {"//", "/"},
      {"a", "."},      {"a/", "."},    {"a/b", "a"},         {"a//b//", "a"}, {"//a//b", "//a"},
      {"./a", "."},    {"../a", ".."}, {"/a/../b", "/a/.."}, {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(kPosix.dirname(c.path), c.expected) << c.path;
}

// Only the last name counts, so the dot in "/a.d/b" gives no extension. A dot that begins the name
// is part of the name: ".profile" has no extension, while ".profile.bak" has ".bak". A dot at the
// end is an extension of its own, as "b." shows.
TEST(PathRules, Extname) {
  const OneArgumentCase cases[] = {
      {"/a/b.txt", ".txt"}, {"b.tar.gz", ".gz"},      {"b.", "."}, {"b", ""},
      {".profile", ""},     {".profile.bak", ".bak"}, {".", ""},   {"..", ""},
      {"/a.d/b", ""},       {"/a/b.txt/", ".txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(kPosix.extname(c.path), c.expected) << c.path;
}

TEST(PathRules, IsAbsolute) {
  EXPECT_TRUE(kPosix.isAbsolute("/"));
  EXPECT_TRUE(kPosix.isAbsolute("//a"));
  EXPECT_FALSE(kPosix.isAbsolute("a/b"));
  EXPECT_FALSE(kPosix.isAbsolute("./a"));
  EXPECT_FALSE(kPosix.isAbsolute("~/a"));
  EXPECT_FALSE(kPosix.isAbsolute(""));
}

// A `..` removes the name before it. At the root it has nothing to remove and vanishes, but in a
// relative path it has to stay: in "a/../../b" the first one cancels "a" and the second is kept,
// which gives "../b". A relative path that cancels out becomes ".", or "./" if it ended in a
// separator.
TEST(PathRules, Normalize) {
  const OneArgumentCase cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/a//b", "/a/b"},
      {"//a", "/a"},
      {"/a/b/", "/a/b/"},  // a trailing separator still says "a folder"
      {"/..", "/"},
      {"/../a/..", "/"},
      {"a/..", "."},
      {"a/../", "./"},
      {"./", "./"},
      {".", "."},
      {"", "."},
      {"../a", "../a"},
      {"a/../../b", "../b"},
      {"../../a/../b", "../../b"},
      {"a/b/../../..", ".."},
      {"...", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(kPosix.normalize(c.path), c.expected) << c.path;
}

// The parts are put together first and normalized afterwards, so {"/a", "../b"} passes through
// "/a/../b" to become "/b". Empty parts add nothing, and if no part has text the answer is ".".
TEST(PathRules, Join) {
  const struct {
    std::vector<std::string> parts;
    std::string expected;
  } cases[] = {
      {{}, "."},
      {{"a"}, "a"},
      {{"/a", "b", "c.txt"}, "/a/b/c.txt"},
      {{"/a", "../b"}, "/b"},
      {{"a/", "/b/"}, "a/b/"},  // a later absolute part is just another part
      {{"a", "", "b"}, "a/b"},
      {{"", ""}, "."},
      {{"..", "..", "a"}, "../../a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kPosix.join(c.parts), c.expected) << ::testing::PrintToString(c.parts);
  }
}

// An absolute part discards the parts before it, which is where resolve differs from join: {"/a",
// "/b", "c"} gives "/b/c". It also drops the trailing separator that normalize keeps, so "../c/"
// after "/a/b" ends as "/a/c".
TEST(PathRules, ResolveStartsAtTheLastAbsolutePart) {
  const struct {
    std::vector<std::string> parts;
    std::string expected;
  } cases[] = {
      {{"/a"}, "/a"},
      {{"/a", "b", "../c/"}, "/a/c"},
      {{"/a", "/b", "c"}, "/b/c"},
      {{"x", "/b", "c"}, "/b/c"},
      {{"/a/b", "../../.."}, "/"},
      {{"/", ""}, "/"},
  };
  for (const auto& c : cases) {
    const auto resolved = kPosix.resolve(c.parts);
    // The fatal check has to come first, since the next line dereferences the result.
    ASSERT_TRUE(resolved) << ::testing::PrintToString(c.parts);
    EXPECT_EQ(*resolved, c.expected) << ::testing::PrintToString(c.parts);
  }
}

TEST(PathRules, ResolveWithoutAnAbsolutePartFails) {
  for (const std::vector<std::string>& parts :
       {std::vector<std::string>{}, {"a"}, {"a", "b"}, {"./a", "../b"}}) {
    const auto resolved = kPosix.resolve(parts);
    // The message is built only if the check fails, and then there is a value to print.
    ASSERT_FALSE(resolved) << ::testing::PrintToString(parts) << " gave " << *resolved;
    EXPECT_EQ(resolved.error().message,
              "none of the paths is absolute, and the program has no working folder to resolve "
              "them against");
  }
}

// The path may not climb above the base at any step, even if it would come back: "../base/a" is
// refused although it names something inside "/base". "a/../b" passes because it goes down one
// level and up one, never higher than where it began.
TEST(PathRules, BelowKeepsInsideTheBase) {
  const struct {
    std::string relative;
    std::string expected;  // or the error
  } cases[] = {
      {"a.txt", "/base/a.txt"},
      {"a/b/", "/base/a/b"},
      {"./a//b", "/base/a/b"},
      {"a/../b", "/base/b"},
      {".", "/base"},
      {"a/..", "/base"},
      {"..", "path `..` leads out of the directory"},
      {"../base/a", "path `../base/a` leads out of the directory"},
      {"a/../../b", "path `a/../../b` leads out of the directory"},
      {"/etc/passwd", "path `/etc/passwd` must be relative to the directory"},
  };
  for (const auto& c : cases) {
    const auto below = kPosix.below("/base", c.relative);
    // Path and error message are folded into one string, so accepted and refused inputs can share
    // a table.
    EXPECT_EQ(below ? *below : below.error().message, c.expected) << c.relative;
  }
}

// With a backslash as separator the forward slash is an ordinary character: "a/b" is a single name
// and "/a" is relative.
TEST(PathRules, FollowTheSeparatorTheyAreGiven) {
  const PathRules backslash('\\');
  EXPECT_EQ(backslash.join(std::vector<std::string>{"a", "b\\..\\c"}), "a\\c");
  EXPECT_EQ(backslash.dirname("\\a\\b"), "\\a");
  EXPECT_EQ(backslash.basename("a/b"), "a/b");
  EXPECT_TRUE(backslash.isAbsolute("\\a"));
  EXPECT_FALSE(backslash.isAbsolute("/a"));
  EXPECT_EQ(
      PathRules(shell::PlatformTraits::linuxDesktop()).join(std::vector<std::string>{"a", "b"}),
      "a/b");
}

}  // namespace
}  // namespace selvaro::modules

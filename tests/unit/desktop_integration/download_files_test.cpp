/*
 * Checks how a suggested download name becomes a file on disk: it is reduced to a plain file name,
 * numbered when a copy exists, cut to fit the folder and then claimed by creating an empty file.
 * Lengths are counted in bytes, and a cut must keep the extension and whole UTF-8 characters. Room
 * is also left for the suffix of the engine's temporary file, which lies beside the final one. The
 * tests that touch the disk work in a temporary folder of their own.
 */
#include "platform/gtk/window/download_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace selvaro::platform::gtk {
namespace {

namespace fs = std::filesystem;

TEST(DownloadNames, SuggestedNamesBecomePlainFileNames) {
  // Longer than a 255-byte name allows: with the four bytes of ".pdf" kept, 251 letters of the
  // stem remain.
  const std::string longStem(300, 'a');
  const struct {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"invoice.pdf", "invoice.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"line\nbreak\t.pdf", "linebreak.pdf"},
      {"Facture été 2026.pdf", "Facture été 2026.pdf"},
      {"trailing.pdf   ", "trailing.pdf"},
      {longStem + ".pdf", std::string(251, 'a') + ".pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeDownloadName(c.suggested), c.expected) << c.suggested;
  }
  // Cut on a character boundary: "é" is two bytes.
  std::string accents;
  // This makes 400 bytes. The limit of 255 is odd, so a plain cut there would leave half an "é";
  // an even size shows that the cut stepped back.
  for (int i = 0; i < 200; ++i) accents += "é";
  const auto cut = safeDownloadName(accents);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size() % 2, 0u);
}

// Only the last extension counts, so "archive.tar.gz" is numbered before ".gz". The leading dot of
// ".bashrc" does not start an extension, and copy 0 is the name itself.
TEST(DownloadNames, CopiesAreNumberedBeforeTheExtension) {
  const struct {
    std::string name;
    int n;
    std::string expected;
  } cases[] = {
      {"invoice.pdf", 0, "invoice.pdf"},       {"invoice.pdf", 1, "invoice (1).pdf"},
      {"invoice.pdf", 12, "invoice (12).pdf"}, {"README", 2, "README (2)"},
      {".bashrc", 1, ".bashrc (1)"},           {"archive.tar.gz", 1, "archive.tar (1).gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberedName(c.name, c.n), c.expected) << c.name;
  // The name already fills 255 bytes, so the five bytes of " (99)" have to come out of the stem.
  EXPECT_LE(numberedName(std::string(251, 'a') + ".pdf", 99).size(), 255u);
}

// The engine's temporary name for a download in a folder of 255-byte names.
constexpr std::size_t kLimit = 255 - kEngineTemporarySuffix.size();

// For the character at the cut, ".pdf" leaves kLimit - 4 bytes and "x" takes one. The remaining
// kLimit - 5 would end inside an "é", so kLimit - 6 are kept. The expected texts rely on kLimit
// being even.
TEST(DownloadNames, LongNamesAreCutSoThatTheEnginesTemporaryNameFitsTheFolder) {
  std::string accents;  // "é" is two bytes: the cut falls inside one unless it steps back
  while (accents.size() < 300) accents += "é";
  const std::string longExtension = "." + std::string(40, 'x');
  const struct {
    const char* what;
    std::string suggested;
    int n;
    std::string expected;
  } cases[] = {
      {"300 bytes", std::string(296, 'a') + ".pdf", 0, std::string(kLimit - 4, 'a') + ".pdf"},
      {"exactly at the limit", std::string(kLimit - 4, 'b') + ".pdf", 0,
       std::string(kLimit - 4, 'b') + ".pdf"},
      {"one byte over", std::string(kLimit - 3, 'b') + ".pdf", 0,
       std::string(kLimit - 4, 'b') + ".pdf"},
      {"a character at the cut", "x" + accents + ".pdf", 0,
       "x" + accents.substr(0, kLimit - 6) + ".pdf"},
      {"an extension too long to be one", std::string(260, 'c') + longExtension, 0,
       std::string(kLimit, 'c')},
      {"numbered", std::string(296, 'a') + ".pdf", 12,
       std::string(kLimit - 4 - 5, 'a') + " (12).pdf"},
      {"numbered at the limit", std::string(kLimit - 8, 'd') + ".pdf", 1,
       std::string(kLimit - 8, 'd') + " (1).pdf"},
      {"numbered, a character at the cut", "x" + accents + ".pdf", 3,
       "x" + accents.substr(0, kLimit - 10) + " (3).pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is cut twice: once on its own and again with its number. "numbered at the limit" is
    // kLimit - 4 bytes long, so " (1)" fills it exactly and nothing is lost.
    const std::string name = numberedName(safeDownloadName(c.suggested, kLimit), c.n, kLimit);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), kLimit);
  }
}

// Gives each test a new, empty folder and removes it afterwards, so names taken by one test cannot
// change the numbering in another.
class ReserveDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "selvaro-dl-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the folder's path is read from
    // pattern only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override {
    // A test may have taken the write permission away, and without it the entries of the folder
    // could not be removed.
    fs::permissions(root, fs::perms::owner_all);
    fs::remove_all(root);
  }
  fs::path root;
};

TEST_F(ReserveDownload, MakesTheFolderAndNeverTakesAnExistingName) {
  const fs::path folder = root / "home" / "Downloads";
  auto first = reserveDownloadFile(folder, "invoice.pdf");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, folder / "invoice.pdf");
  // The content marks the file, so that the end of the test can tell whether a later reservation
  // overwrote it.
  std::ofstream(*first) << "first";

  auto second = reserveDownloadFile(folder, "invoice.pdf");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, folder / "invoice (1).pdf");
  // Claimed, though still empty: a third download does not get it too.
  auto third = reserveDownloadFile(folder, "../invoice.pdf");
  ASSERT_TRUE(third) << third.error().message;
  // The path is stripped before the name is looked up, so "../invoice.pdf" competes for the same
  // name and gets the next free number.
  EXPECT_EQ(*third, folder / "invoice (2).pdf");

  std::ifstream in(folder / "invoice.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first");
  EXPECT_EQ(fs::file_size(*second), 0u);
}

TEST_F(ReserveDownload, ANameTooLongForTheFolderIsCutToWhatTheEngineCanWrite) {
  ASSERT_EQ(downloadNameLimit(root),
            static_cast<std::size_t>(::pathconf(root.c_str(), _PC_NAME_MAX)) -
                kEngineTemporarySuffix.size());
  const std::string suggested = std::string(300, 'n') + ".pdf";
  for (int copy = 0; copy < 3; ++copy) {
    auto path = reserveDownloadFile(root, suggested);
    ASSERT_TRUE(path) << path.error().message;
    const std::string name = path->filename().string();
    EXPECT_LE(name.size(), downloadNameLimit(root)) << name;
    // The first copy keeps a stem of n's right up to the extension; later ones give up stem bytes
    // for their number.
    EXPECT_TRUE(name.ends_with(copy == 0 ? "n.pdf" : " (" + std::to_string(copy) + ").pdf"));
    // The engine's own file beside it can be made.
    std::ofstream temporary(path->string() + std::string(kEngineTemporarySuffix));
    EXPECT_TRUE(temporary.good()) << name;
  }
}

TEST_F(ReserveDownload, AFolderThatCannotBeWrittenIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  // The folder can still be read and entered, but nothing can be made in it. The two calls fail at
  // different steps: the first cannot create the folder, the second cannot create the file.
  fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(reserveDownloadFile(root / "Downloads", "invoice.pdf"));
  EXPECT_FALSE(reserveDownloadFile(root, "invoice.pdf"));
}

}  // namespace
}  // namespace selvaro::platform::gtk

// Downloads from the page land in the folder `open_downloads_folder` opens, without asking:
// created when missing, and never over a file already there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = R"(<!doctype html><title>downloads</title>
<a id="invoice" href="/files/invoice.pdf">invoice</a>)";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder by name, with its content.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    files[entry.path().filename().string()] = readAll(entry.path());
  }
  return files;
}

class DownloadsE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kPage);
    // Each answer differs, so a file written over another would show.
    server_.route("/files/invoice.pdf", [this](const HttpRequestRecord&) {
      return HttpReply{.status = 200,
                       .contentType = "application/pdf",
                       .headers = {{"Content-Disposition", "attachment; filename=\"invoice.pdf\""}},
                       .body = "%PDF-1.4 invoice #" + std::to_string(++served)};
    });
  }

  void click() {
    EXPECT_EQ(eval("document.getElementById('invoice').click(); return true;"), true);
  }

  // Waits until `folder` holds exactly `names`, each with one of the answers served, no two the
  // same (none written over another).
  bool waitForFiles(const fs::path& folder, std::vector<std::string> names) {
    return waitUntil(
        [&] {
          const auto files = filesIn(folder);
          if (files.size() != names.size()) return false;
          std::set<std::string> contents;
          for (const auto& name : names) {
            auto found = files.find(name);
            if (found == files.end()) return false;
            contents.insert(found->second);
          }
          return contents.size() == names.size();
        },
        20s);
  }

  std::atomic<int> served{0};
};

TEST_F(DownloadsE2E, WithoutUserDirsTwoDownloadsLandInHomeDownloadsUnderTheirOwnNames) {
  const fs::path root = home_.path();
  const fs::path downloads = root / "Downloads";
  ASSERT_FALSE(fs::exists(root / ".config/user-dirs.dirs"));
  startHost();
  // No Downloads folder yet: the program makes it.
  fs::remove(downloads);
  // Twice, as a user clicks again: a navigation started in the same instant would replace the
  // first one before its answer came.
  click();
  ASSERT_TRUE(waitForFiles(downloads, {"invoice.pdf"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  click();
  EXPECT_TRUE(waitForFiles(downloads, {"invoice.pdf", "invoice (1).pdf"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  // Nothing landed in the home folder itself.
  EXPECT_FALSE(fs::exists(root / "invoice.pdf"));
}

TEST_F(DownloadsE2E, AConfiguredDownloadFolderIsUsedAndItsFilesAreKept) {
  const fs::path root = home_.path();
  const fs::path downloads = root / "Mes Factures";
  fs::create_directories(root / ".config");
  std::ofstream(root / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Mes Factures\"\n";
  fs::create_directories(downloads);
  std::ofstream(downloads / "invoice.pdf") << "the user's own";
  startHost();
  click();
  EXPECT_TRUE(waitForFiles(downloads, {"invoice.pdf", "invoice (1).pdf"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  EXPECT_EQ(readAll(downloads / "invoice.pdf"), "the user's own");
  EXPECT_TRUE(filesIn(root / "Downloads").empty());
}

}  // namespace
}  // namespace selvaro::testing

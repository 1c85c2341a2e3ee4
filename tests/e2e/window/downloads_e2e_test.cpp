// `open_downloads_folder` from the page: answered null, and the XDG download folder is shown by
// the desktop's file manager on the session bus, or, without one, by the default handler for
// folders (a test handler registered for directories in the test's own XDG folders).
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/host_process.hpp"
#include "support/http_server.hpp"
#include "support/python_peer.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DownloadsFolderE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = home.path();
    downloads = root / "Mes Téléchargements";
    fs::create_directories(downloads);
    log = root / "file-manager.log";
    const fs::path handler = root / "bin" / "fake-file-manager";
    write(handler, "#!/bin/sh\nfor arg in \"$@\"; do printf '%s\\n' \"$arg\" >> '" + log.string() +
                       "'; done\n");
    fs::permissions(handler, fs::perms::owner_all);
    write(root / ".local/share/applications/fake-file-manager.desktop",
          "[Desktop Entry]\nType=Application\nName=Fake file manager\nExec=" + handler.string() +
              " %f\nMimeType=inode/directory;\nNoDisplay=true\n");
    write(root / ".config/mimeapps.list",
          "[Default Applications]\ninode/directory=fake-file-manager.desktop\n");
    write(root / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Mes Téléchargements\"\n");
    server.page("/", "<!doctype html><title>app</title><p>app</p>");
  }

  std::vector<std::string> launches() {
    std::vector<std::string> lines;
    std::istringstream in(readAll(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool waitForLaunches(std::size_t count) {
    return waitUntil([&] { return launches().size() >= count; });
  }

  TempDir home;
  HttpServer server;
  fs::path downloads;
  fs::path log;
};

TEST_F(DownloadsFolderE2E, AnswersNullAndShowsTheDownloadFolderOnEveryCall) {
  auto host = HostProcess::start(
      {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host && host->waitLoaded()) << host->stderrText();
  auto answers = host->eval(R"(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    return [await invoke('open_downloads_folder'),
            await invoke('open_downloads_folder', {path: '/etc', ignored: true})];)");
  ASSERT_TRUE(answers) << answers.error();
  EXPECT_EQ(*answers, nlohmann::json::parse("[null, null]"));
  ASSERT_TRUE(waitForLaunches(2)) << host->stderrText();
  // Arguments from the page never change what is opened.
  EXPECT_EQ(launches(), (std::vector<std::string>(2, downloads.string())));
}

TEST_F(DownloadsFolderE2E, TheDesktopsFileManagerShowsTheFolderWhenItIsOnTheBus) {
  auto fileManager = PythonPeer::start("e2e/window/file_manager.py");
  ASSERT_TRUE(fileManager);
  auto host = HostProcess::start(
      {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host && host->waitLoaded()) << host->stderrText();
  EXPECT_EQ(host->eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');"),
            nlohmann::json());
  const auto shown = fileManager->nextLine();
  ASSERT_TRUE(shown) << host->stderrText();
  g_autofree char* uri = g_filename_to_uri(downloads.c_str(), nullptr, nullptr);
  EXPECT_EQ(*shown, "ShowFolders [\"" + std::string(uri) + "\"] ");
  // The file manager answered, so the default handler was never asked; the page's next call
  // comes after that answer.
  EXPECT_EQ(host->eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');"),
            nlohmann::json());
  ASSERT_TRUE(fileManager->nextLine());
  EXPECT_TRUE(launches().empty());
}

TEST_F(DownloadsFolderE2E, OtherNamesAreNotFound) {
  auto host = HostProcess::start(
      {.url = server.url("/"), .home = home.path(), .extraEnv = {}, .binary = {}});
  ASSERT_TRUE(host && host->waitLoaded()) << host->stderrText();
  auto errors = host->eval(R"(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const out = [];
    for (const name of ['Open_downloads_folder', 'open_downloads_folder2', 'open_downloads_folde'])
      out.push(await invoke(name).then(() => 'resolved', e => e));
    return out;)");
  ASSERT_TRUE(errors) << errors.error();
  EXPECT_EQ(*errors, nlohmann::json::parse(R"([
    "Command Open_downloads_folder not found",
    "Command open_downloads_folder2 not found",
    "Command open_downloads_folde not found"])"));
  // A launch for those names would have started before the one for the real command's call.
  EXPECT_EQ(host->eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');"),
            nlohmann::json());
  ASSERT_TRUE(waitForLaunches(1)) << host->stderrText();
  EXPECT_EQ(launches(), std::vector<std::string>{downloads.string()});
}

}  // namespace
}  // namespace selvaro::testing

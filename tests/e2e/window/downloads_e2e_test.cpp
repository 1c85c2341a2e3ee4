// `open_downloads_folder` from the page: answered null, and the XDG download folder is shown by
// the desktop's file manager on the session bus, or, without one, by the default handler for
// folders (a test handler registered for directories in the test's own XDG folders); at most
// once per interval of the test host's clock, which moves only when a test moves it.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/e2e_fixture.hpp"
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

class DownloadsFolderE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    const fs::path root = home_.path();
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
    server_.page("/", "<!doctype html><title>app</title><p>app</p>");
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

  // Moves the host's clock on by a minute, far past the few seconds in which a second request
  // shows nothing new.
  void afterTheInterval() { ASSERT_TRUE(host_->request({{"op", "clock"}, {"ms", 60'000}})); }

  // The file manager's lines up to its barrier, which comes after every call the program made
  // on the bus before it.
  std::vector<std::string> shownUpToABarrier(PythonPeer& fileManager) {
    const auto done = host_->request({{"op", "bus-call"},
                                      {"name", "org.freedesktop.FileManager1"},
                                      {"path", "/org/freedesktop/FileManager1"},
                                      {"interface", "org.freedesktop.FileManager1"},
                                      {"method", "Barrier"}});
    EXPECT_TRUE(done) << done.error();
    std::vector<std::string> shown;
    while (auto line = fileManager.nextLine()) {
      if (*line == "barrier") return shown;
      shown.push_back(*line);
    }
    ADD_FAILURE() << "the file manager's barrier never came; " << shown.size() << " lines";
    return shown;
  }

  fs::path downloads;
  fs::path log;
  HttpServer foreign_;
};

TEST_F(DownloadsFolderE2E, AnswersNullAndShowsTheDownloadFolderOncePerInterval) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  EXPECT_EQ(eval(R"(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    return [await invoke('open_downloads_folder'), await invoke('open_downloads_folder')];)"),
            nlohmann::json::parse("[null, null]"));
  ASSERT_NO_FATAL_FAILURE(afterTheInterval());
  EXPECT_EQ(eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder', "
                 "{path: '/etc', ignored: true});"),
            nlohmann::json());
  ASSERT_TRUE(waitForLaunches(2)) << host_->stderrText();
  // Arguments from the page never change what is opened.
  EXPECT_EQ(launches(), (std::vector<std::string>(2, downloads.string())));
}

TEST_F(DownloadsFolderE2E, TheDesktopsFileManagerShowsTheFolderWhenItIsOnTheBus) {
  auto fileManager = PythonPeer::start("e2e/window/file_manager.py");
  ASSERT_TRUE(fileManager);
  ASSERT_NO_FATAL_FAILURE(startHost());
  EXPECT_EQ(eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');"),
            nlohmann::json());
  const auto shown = fileManager->nextLine();
  ASSERT_TRUE(shown) << host_->stderrText();
  g_autofree char* uri = g_filename_to_uri(downloads.c_str(), nullptr, nullptr);
  EXPECT_EQ(*shown, "ShowFolders [\"" + std::string(uri) + "\"] ");
  // The file manager answered, so the default handler was never asked; the page's next call
  // comes after that answer.
  ASSERT_NO_FATAL_FAILURE(afterTheInterval());
  EXPECT_EQ(eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');"),
            nlohmann::json());
  ASSERT_TRUE(fileManager->nextLine());
  EXPECT_TRUE(launches().empty());
}

// A frame of another origin may call the command (it skips the allow-list by design) and does,
// 300 times at once: every call is answered null, and the file manager is asked once.
TEST_F(DownloadsFolderE2E, AFloodFromAFrameOfAnotherOriginShowsTheFolderOnce) {
  foreign_.page("/flood", R"(<!doctype html><title>flood</title><script>
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const calls = Array.from({length: 300}, () =>
        invoke('open_downloads_folder').then((v) => v, (e) => 'refused: ' + e));
    Promise.all(calls).then((answers) => parent.postMessage({flood: answers}, '*'));
  </script>)");
  server_.page("/", R"(<!doctype html><title>app</title><script>
    addEventListener('message', (e) => { if (e.data && e.data.flood) window.__flood = e.data.flood; });
  </script>)");
  auto fileManager = PythonPeer::start("e2e/window/file_manager.py");
  ASSERT_TRUE(fileManager);
  ASSERT_NO_FATAL_FAILURE(startHost());
  eval("const f = document.createElement('iframe'); f.src = " +
       nlohmann::json(foreign_.url("/flood")).dump() + "; document.body.append(f); return true;");
  ASSERT_TRUE(waitForPage(*host_, "window.__flood !== undefined")) << host_->stderrText();
  EXPECT_EQ(eval("return window.__flood;"), nlohmann::json(std::vector<nlohmann::json>(300)));

  g_autofree char* uri = g_filename_to_uri(downloads.c_str(), nullptr, nullptr);
  const std::string shown = "ShowFolders [\"" + std::string(uri) + "\"] ";
  const auto flood = shownUpToABarrier(*fileManager);
  ASSERT_EQ(flood.size(), 1u) << "the file manager was asked " << flood.size() << " times";
  EXPECT_EQ(flood.front(), shown);
  // Once the interval has passed, the folder is shown again.
  ASSERT_NO_FATAL_FAILURE(afterTheInterval());
  EXPECT_EQ(eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');"),
            nlohmann::json());
  EXPECT_EQ(shownUpToABarrier(*fileManager), std::vector<std::string>{shown});
  EXPECT_TRUE(launches().empty());
}

TEST_F(DownloadsFolderE2E, OtherNamesAreNotFound) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  EXPECT_EQ(eval(R"(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const out = [];
    for (const name of ['Open_downloads_folder', 'open_downloads_folder2', 'open_downloads_folde'])
      out.push(await invoke(name).then(() => 'resolved', e => e));
    return out;)"),
            nlohmann::json::parse(R"([
    "Command Open_downloads_folder not found",
    "Command open_downloads_folder2 not found",
    "Command open_downloads_folde not found"])"));
  // A launch for those names would have started before the one for the real command's call.
  EXPECT_EQ(eval("return await window.__BRIDGE_INTERNALS__.invoke('open_downloads_folder');"),
            nlohmann::json());
  ASSERT_TRUE(waitForLaunches(1)) << host_->stderrText();
  EXPECT_EQ(launches(), std::vector<std::string>{downloads.string()});
}

}  // namespace
}  // namespace selvaro::testing

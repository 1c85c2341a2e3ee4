// Downloads from the page land in the folder `open_downloads_folder` opens: created when
// missing, and never over a file already there. A page may start one download by itself; the
// user decides on its further ones in a bar of the window. A name too long for the folder is
// cut, and a download that fails is said.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/page_menus/x_pointer.hpp"
#include "support/e2e_fixture.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = R"(<!doctype html><title>downloads</title>
<style>a, button { display: inline-block; margin: 20px; padding: 20px; }</style>
<a id="invoice" href="/files/invoice.pdf">invoice</a>)";

using nlohmann::json;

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

// What a page does by itself, with no input of the user's: it asks its server for orders in a
// loop (a script the test evaluates would count as the user's input to the engine). Each order
// is a list of names; `act(name)` is defined by the page.
constexpr const char* kOrderLoop = R"(<script>
(async () => {
  for (;;) {
    // A download in the main frame stops the page's loads, this one too: asked again.
    const orders = await fetch('/orders', {cache: 'no-store'}).then(r => r.json(), () => []);
    for (const names of orders) {
      for (const name of names) act(name);
    }
    await new Promise(wake => setTimeout(wake, 50));
  }
})();
</script>)";

// The orders a page has not carried out yet, each served to its loop once (a page that came
// after gets only the orders given after it).
class Orders {
 public:
  explicit Orders(HttpServer& server) {
    server.route("/orders", [this](const HttpRequestRecord&) {
      std::lock_guard lock(mutex_);
      const json pending = std::exchange(orders_, {});
      return HttpReply{
          .status = 200, .contentType = "application/json", .headers = {}, .body = pending.dump()};
    });
  }
  void give(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    orders_.push_back(std::move(names));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::string>> orders_;
};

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

  // The page's script clicks the link, without any input of the user's.
  void click() {
    EXPECT_EQ(eval("document.getElementById('invoice').click(); return true;"), true);
  }

  // The window's chrome as the user sees it (its bars, where the page is); of `main`, or of the
  // popup of that name.
  json chrome(const std::string& popup = {}) {
    json message{{"op", "chrome"}};
    if (!popup.empty()) message["popup"] = popup;
    auto shown = host_->request(message);
    EXPECT_TRUE(shown) << shown.error();
    return shown.value_or(json());
  }

  // The shown bar's text, or "" when none is shown.
  std::string shownBar(const std::string& popup = {}) {
    for (const auto& bar : chrome(popup).value("bars", json::array())) {
      if (bar.value("shown", false)) return bar.value("text", "");
    }
    return "";
  }

  // Points at the middle of `rect` (on the screen) and clicks, as a person would.
  void clickAt(const json& rect) {
    pointer.moveTo(rect["x"].get<int>() + rect["width"].get<int>() / 2,
                   rect["y"].get<int>() + rect["height"].get<int>() / 2);
    pointer.click();
  }

  // A real click on the element `selector` of the page.
  void userClicks(const std::string& selector) {
    const json box = eval("const r = document.querySelector(" + json(selector).dump() +
                          ").getBoundingClientRect(); return [r.x, r.y, r.width, r.height];");
    ASSERT_TRUE(box.is_array()) << selector;
    const json view = chrome()["view"];
    clickAt({{"x", view["x"].get<int>() + static_cast<int>(box[0].get<double>())},
             {"y", view["y"].get<int>() + static_cast<int>(box[1].get<double>())},
             {"width", static_cast<int>(box[2].get<double>())},
             {"height", static_cast<int>(box[3].get<double>())}});
  }

  // A real click on the shown bar's button `label`.
  void userAnswers(const std::string& label, const std::string& popup = {}) {
    const json shown = chrome(popup);
    for (const auto& bar : shown.value("bars", json::array())) {
      if (!bar.value("shown", false)) continue;
      for (const auto& button : bar["buttons"]) {
        if (button["label"] == label && button.value("shown", false)) return clickAt(button);
      }
    }
    ADD_FAILURE() << "no button " << label << " shown: " << shown.dump();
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
  XPointer pointer;
  // Orders for the page's own loop (`kOrderLoop`).
  Orders pageOrders{server_};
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
  ASSERT_TRUE(pointer.usable()) << "no X display";
  userClicks("#invoice");
  ASSERT_TRUE(waitForFiles(downloads, {"invoice.pdf"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  userClicks("#invoice");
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

// An answer with the name `name` as an attachment, its body naming it.
HttpReply attachment(const std::string& name) {
  return HttpReply{.status = 200,
                   .contentType = "application/octet-stream",
                   .headers = {{"Content-Disposition", "attachment; filename=\"" + name + "\""}},
                   .body = "the file " + name};
}

// A frame of another origin in the application's page: on its orders it starts downloads, each
// in a hidden frame of its own.
const std::string kForeignFrame = std::string(R"(<!doctype html><title>ads</title><script>
function act(name) {
  const f = document.createElement('iframe');
  f.style.display = 'none';
  f.src = '/files/' + name;
  document.body.append(f);
}
parent.postMessage('frame ready', '*');
</script>)") + kOrderLoop;

class AutomaticDownloadsE2E : public DownloadsE2E {
 protected:
  void SetUp() override {
    DownloadsE2E::SetUp();
    server_.page("/", std::string(kPage) + R"(
<a id="mine" href="/files/mine.pdf">mine</a>
<iframe id="ads" src=")" + foreign_.url("/frame") +
                          R"("></iframe>
<script>addEventListener('message', e => { if (e.data === 'frame ready') window.frameReady = true; });
</script>)");
    server_.route("/files/mine.pdf",
                  [](const HttpRequestRecord&) { return attachment("mine.pdf"); });
    foreign_.page("/frame", kForeignFrame);
    for (const std::string name : {"one.bin", "two.bin", "late.bin"}) {
      foreign_.route("/files/" + name,
                     [name](const HttpRequestRecord&) { return attachment(name); });
    }
    // Names built to look like something else, many times over.
    foreign_.route("/files/statement.pdf.exe",
                   [](const HttpRequestRecord&) { return attachment("statement.pdf.exe"); });
    for (int i = 0; i < 20; ++i) flood.push_back("statement.pdf.exe?copy=" + std::to_string(i));
  }

  // The frame starts downloads of `names` by itself.
  void frameDownloads(const std::vector<std::string>& names) { frameOrders.give(names); }

  // The host, its page and frame, and the frame's first download, which lands unasked.
  void startWithTheFramesFirstDownload() {
    ASSERT_TRUE(pointer.usable()) << "no X display";
    startHost();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForPage(*host_, "window.frameReady")) << host_->stderrText();
    frameDownloads({"one.bin"});
    ASSERT_TRUE(waitForFiles(downloads(), {"one.bin"}))
        << ::testing::PrintToString(filesIn(downloads())) << host_->stderrText();
    EXPECT_EQ(shownBar(), "");
  }

  // Waits until the bar asks; nothing held is in the folder meanwhile, not even an empty file.
  void expectTheQuestion() {
    ASSERT_TRUE(waitUntil([&] { return !shownBar().empty(); }))
        << chrome().dump() << host_->stderrText();
    EXPECT_EQ(shownBar(), "This page wants to download several files");
    EXPECT_EQ(filesIn(downloads()).size(), 1u) << ::testing::PrintToString(filesIn(downloads()));
  }

  // Waits until the foreign server was asked for `name` `times` times.
  bool waitAsked(const std::string& name, std::size_t times = 1) {
    return waitUntil([&] { return foreign_.requestsFor("/files/" + name).size() >= times; });
  }

  fs::path downloads() const { return fs::path(home_.path()) / "Downloads"; }

  HttpServer foreign_;
  Orders frameOrders{foreign_};
  std::vector<std::string> flood;
};

TEST_F(AutomaticDownloadsE2E, AllowSavesWhatThePageHeldAndItsLaterDownloads) {
  ASSERT_NO_FATAL_FAILURE(startWithTheFramesFirstDownload());
  frameDownloads({"two.bin"});
  ASSERT_NO_FATAL_FAILURE(expectTheQuestion());
  userAnswers("Allow");
  EXPECT_TRUE(waitForFiles(downloads(), {"one.bin", "two.bin"}))
      << ::testing::PrintToString(filesIn(downloads())) << host_->stderrText();
  EXPECT_EQ(shownBar(), "");
  // The answer holds for the page's later downloads.
  frameDownloads({"late.bin"});
  EXPECT_TRUE(waitForFiles(downloads(), {"one.bin", "two.bin", "late.bin"}))
      << ::testing::PrintToString(filesIn(downloads())) << host_->stderrText();
  EXPECT_EQ(shownBar(), "");
}

TEST_F(AutomaticDownloadsE2E, BlockDropsAFloodOfDownloadsAndThePagesLaterOnes) {
  ASSERT_NO_FATAL_FAILURE(startWithTheFramesFirstDownload());
  frameDownloads(flood);
  ASSERT_NO_FATAL_FAILURE(expectTheQuestion());
  userAnswers("Block");
  ASSERT_TRUE(waitUntil([&] { return shownBar().empty(); })) << chrome().dump();
  // Held downloads keep their connections (six to a server), so the rest of the flood is asked
  // for only now, and dropped as it comes; so is a later one.
  frameDownloads({"late.bin"});
  ASSERT_TRUE(waitAsked("statement.pdf.exe", flood.size()))
      << foreign_.requestsFor("/files/statement.pdf.exe").size();
  ASSERT_TRUE(waitAsked("late.bin"));
  // The user's own download still lands, after everything the frame asked for.
  userClicks("#mine");
  ASSERT_TRUE(waitForFiles(downloads(), {"one.bin", "mine.pdf"}))
      << ::testing::PrintToString(filesIn(downloads())) << host_->stderrText();
  EXPECT_EQ(shownBar(), "");
  // Blocked is no failure to report.
  EXPECT_THAT(host_->stderrText(), ::testing::Not(::testing::HasSubstr("download failed")));
}

TEST_F(AutomaticDownloadsE2E, ANewPageDropsWhatTheOldOneHeldAndStartsOver) {
  ASSERT_NO_FATAL_FAILURE(startWithTheFramesFirstDownload());
  frameDownloads({"two.bin"});
  ASSERT_NO_FATAL_FAILURE(expectTheQuestion());
  ASSERT_TRUE(navigate(server_.url("/?again")));
  ASSERT_TRUE(waitForPage(*host_, "window.frameReady")) << host_->stderrText();
  EXPECT_EQ(shownBar(), "");
  // The new page's first download of its own lands unasked, the one held before never.
  frameDownloads({"late.bin"});
  ASSERT_TRUE(waitForFiles(downloads(), {"one.bin", "late.bin"}))
      << ::testing::PrintToString(filesIn(downloads())) << host_->stderrText();
  userClicks("#mine");
  EXPECT_TRUE(waitForFiles(downloads(), {"one.bin", "late.bin", "mine.pdf"}))
      << ::testing::PrintToString(filesIn(downloads())) << host_->stderrText();
  EXPECT_EQ(shownBar(), "");
}

// What counts as the user's: a real click, also when its handler builds the file and clicks a
// link of its own; a script's click with no input is the page's.
TEST_F(DownloadsE2E, TheUsersOwnDownloadsLandUnaskedAndOnlyThePagesOwnAreCounted) {
  ASSERT_TRUE(pointer.usable()) << "no X display";
  // An address that sends the browser on to the file, as export links often do.
  server_.route("/export", [this](const HttpRequestRecord&) {
    return HttpReply{.status = 302,
                     .contentType = "text/plain",
                     .headers = {{"Location", server_.url("/files/invoice.pdf")}},
                     .body = ""};
  });
  server_.page("/", std::string(kPage) + R"(
<a id="redirected" href="/export">export by the server</a>
<button id="export">export</button>
<script>
function act(name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['the file ' + name], {type: 'text/csv'}));
  a.download = name;
  document.body.append(a);
  a.click();
}
document.getElementById('export').addEventListener('click', () => act('export.csv'));
</script>)" + kOrderLoop);
  startHost();
  const fs::path downloads = fs::path(home_.path()) / "Downloads";
  // The page's one download of its own.
  pageOrders.give({"first.csv"});
  ASSERT_TRUE(waitUntil([&] { return filesIn(downloads).contains("first.csv"); }))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  userClicks("#invoice");
  ASSERT_TRUE(waitForFiles(downloads, {"first.csv", "invoice.pdf"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  userClicks("#redirected");
  ASSERT_TRUE(waitForFiles(downloads, {"first.csv", "invoice.pdf", "invoice (1).pdf"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  userClicks("#export");
  ASSERT_TRUE(waitUntil([&] { return filesIn(downloads).contains("export.csv"); }))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  EXPECT_EQ(filesIn(downloads)["export.csv"], "the file export.csv");
  EXPECT_EQ(shownBar(), "");
  // The same export from script alone is the page's second: asked about.
  pageOrders.give({"unasked.csv"});
  ASSERT_TRUE(waitUntil([&] { return !shownBar().empty(); }))
      << chrome().dump() << host_->stderrText();
  EXPECT_EQ(filesIn(downloads).size(), 4u) << ::testing::PrintToString(filesIn(downloads));
}

TEST_F(DownloadsE2E, ANameTooLongForTheFolderIsCutAndTheFileSavedWhole) {
  const std::string name = std::string(296, 'n') + ".pdf";
  const std::string body(300000, 'x');
  server_.route("/files/invoice.pdf", [&](const HttpRequestRecord&) {
    return HttpReply{.status = 200,
                     .contentType = "application/pdf",
                     .headers = {{"Content-Disposition", "attachment; filename=\"" + name + "\""}},
                     .body = body};
  });
  startHost();
  const fs::path downloads = fs::path(home_.path()) / "Downloads";
  click();
  const std::string saved = std::string(255 - 11 - 4, 'n') + ".pdf";
  EXPECT_TRUE(waitUntil([&] { return filesIn(downloads)[saved] == body; }))
      << ::testing::PrintToString(filesIn(downloads).size()) << host_->stderrText();
  EXPECT_EQ(filesIn(downloads).size(), 1u);
}

// One answer written by hand: headers that promise more than is sent, then the connection
// closes, as a server that goes away in the middle of a download.
class BreakingServer {
 public:
  explicit BreakingServer(std::string name) : name_(std::move(name)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "the breaking server cannot listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) head += c;
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 1000000\r\n"
          "Content-Disposition: attachment; filename=\"" +
          name_ + "\"\r\n\r\n%PDF-1.4 only the start";
      (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    });
  }
  ~BreakingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/broken"; }

 private:
  std::string name_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(DownloadsE2E, ADownloadThatBreaksOffIsSaidAndLeavesNothing) {
  BreakingServer broken("cut short.pdf");
  server_.page("/", R"(<!doctype html><a id="invoice" href=")" + broken.url() + R"(">x</a>)");
  startHost();
  const fs::path downloads = fs::path(home_.path()) / "Downloads";
  click();
  EXPECT_TRUE(waitUntil([&] {
    return host_->stderrText().find("a download failed: cut short.pdf") != std::string::npos;
  })) << host_->stderrText();
  EXPECT_TRUE(waitUntil([&] { return filesIn(downloads).empty(); }))
      << ::testing::PrintToString(filesIn(downloads));
}

TEST_F(DownloadsE2E, ADownloadFolderThatCannotBeMadeIsSaidOnceNamingTheDownload) {
  // The configured folder is a file: no folder can be made there, whoever the user is.
  const fs::path root = home_.path();
  fs::create_directories(root / ".config");
  std::ofstream(root / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/a file\"\n";
  std::ofstream(root / "a file") << "the user's own";
  startHost();
  click();
  ASSERT_TRUE(waitUntil([&] {
    return host_->stderrText().find("a download was not saved: invoice.pdf: cannot create") !=
           std::string::npos;
  })) << host_->stderrText();
  // Its cancellation is not said a second time; the next download's line comes after it.
  click();
  ASSERT_TRUE(waitUntil([&] {
    const auto text = host_->stderrText();
    const auto first = text.find("a download was not saved: invoice.pdf");
    return first != std::string::npos &&
           text.find("a download was not saved: invoice.pdf", first + 1) != std::string::npos;
  })) << host_->stderrText();
  EXPECT_THAT(host_->stderrText(), ::testing::Not(::testing::HasSubstr("download failed")));
  EXPECT_EQ(readAll(root / "a file"), "the user's own");
}

TEST_F(DownloadsE2E, APopupsPageIsAskedAboutItsDownloadsInItsOwnWindow) {
  ASSERT_TRUE(pointer.usable()) << "no X display";
  server_.page("/", std::string(kPage) + R"(
<button id="open">open</button>
<script>
document.getElementById('open').addEventListener('click', () => window.open('/popup'));
</script>)");
  server_.page("/popup", std::string(R"(<!doctype html><title>popup</title><script>
function act(name) {
  const f = document.createElement('iframe');
  f.src = '/files/' + name;
  document.body.append(f);
}
</script>)") + kOrderLoop);
  for (const std::string name : {"one.bin", "two.bin"}) {
    server_.route("/files/" + name, [name](const HttpRequestRecord&) { return attachment(name); });
  }
  startHost();
  const fs::path downloads = fs::path(home_.path()) / "Downloads";
  userClicks("#open");
  std::string popup;
  ASSERT_TRUE(waitUntil([&] {
    const auto popups = host_->request({{"op", "popups"}}).value_or(json::array());
    for (const auto& shown : popups) {
      if (shown.value("title", "") == "popup" && shown.value("visible", false))
        popup = shown["name"];
    }
    return !popup.empty();
  })) << host_->stderrText();
  pageOrders.give({"one.bin"});
  ASSERT_TRUE(waitForFiles(downloads, {"one.bin"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  pageOrders.give({"two.bin"});
  ASSERT_TRUE(waitUntil([&] { return !shownBar(popup).empty(); }))
      << chrome(popup).dump() << host_->stderrText();
  EXPECT_EQ(shownBar(), "") << "the opener's window does not ask for its popup";
  userAnswers("Allow", popup);
  EXPECT_TRUE(waitForFiles(downloads, {"one.bin", "two.bin"}))
      << ::testing::PrintToString(filesIn(downloads)) << host_->stderrText();
  EXPECT_EQ(shownBar(popup), "");
}

}  // namespace
}  // namespace selvaro::testing

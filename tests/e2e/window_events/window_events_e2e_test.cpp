// Window happenings reach the page as `bridge://` events in the real program: listener ids and
// deliveries, resize and move in physical pixels, focus, scale changes, the close takeover (and
// its end with the document), and files dropped from another X client over XDND, which the page
// never receives as a browser drop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/window_events/x_peer.hpp"
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kPage = R"(<!doctype html>
<html><head><title>events</title>
<style>
  body { margin: 0; font: 16px sans-serif }
  #source { position: fixed; left: 20px; top: 20px; width: 200px; height: 40px }
  #zone { position: fixed; left: 300px; top: 200px; width: 400px; height: 300px }
</style></head><body>
<div id="source" draggable="true">Invoice 7</div>
<div id="zone">drop here</div>
<a id="report" href="/report.bin">report</a>
<script>
  window.marker = 'first document';
  window.got = [];
  window.dom = [];
  const I = window.__BRIDGE_INTERNALS__;
  window.listen = (event, target) => I.invoke('plugin:event|listen', {
    event, target, handler: I.transformCallback(e => {
      window.got.push(e);
      console.log('heard ' + JSON.stringify(e));
    })});
  window.waitFor = async (test, tries = 400) => {
    for (let i = 0; i < tries && !test(); i++) await new Promise(r => setTimeout(r, 25));
    return test();
  };
  // Where the page last saw the pointer, moving or dragging.
  window.pointer = null;
  for (const type of ['mousemove', 'dragover']) {
    document.addEventListener(type, e => { window.pointer = [e.clientX, e.clientY]; });
  }
  // The page's own drag carries a file address too, as a drag from outside would.
  document.getElementById('source').addEventListener('dragstart', e => {
    e.dataTransfer.setData('text/plain', 'Invoice 7');
    e.dataTransfer.setData('text/uri-list', 'file:///etc/hostname');
    window.dom.push('dragstart');
  });
  for (const type of ['dragenter', 'dragover', 'drop']) {
    document.addEventListener(type, e => {
      if (window.dom[window.dom.length - 1] !== type) window.dom.push(type);
      if (type === 'drop') {
        window.dropped =
            e.dataTransfer.getData('text/plain') || e.dataTransfer.getData('text/uri-list');
      }
      // Drops are welcome over the zone only; elsewhere the browser's own handling applies.
      if (e.target.closest && e.target.closest('#zone')) e.preventDefault();
    });
  }
</script></body></html>)";

const json kAny{{"kind", "Any"}};
const json kMainWindow{{"kind", "Window"}, {"label", "main"}};
const json kMainWebview{{"kind", "Webview"}, {"label", "main"}};

// A file:// address as a file manager puts it in a URI list.
std::string fileUri(const fs::path& path) {
  std::string uri = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) ||
        std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

class WindowEventsE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", kPage);
    server_.page("/second", "<!doctype html><title>second</title><p>second</p>");
    server_.route("/report.bin", [](const HttpRequestRecord&) {
      return HttpReply{.status = 200,
                       .contentType = "application/octet-stream",
                       .headers = {{"Content-Disposition", "attachment; filename=\"report.bin\""}},
                       .body = "report body"};
    });
  }

  // The new listener's id.
  json listen(const std::string& event, const json& target) {
    return eval("return await window.listen(" + json(event).dump() + ", " + target.dump() + ");");
  }

  json invoke(const std::string& command, const json& args) {
    return eval("return await window.__BRIDGE_INTERNALS__.invoke(" + json(command).dump() + ", " +
                args.dump() + ");");
  }

  // What the page's callbacks received, once there are `count` of them (or all there are when
  // they never come).
  json got(std::size_t count) {
    return eval("await window.waitFor(() => window.got.length >= " + std::to_string(count) +
                "); return window.got;");
  }

  // The events of this name the page has received, once one of them satisfies `test` (a JS
  // expression of `e`), or all there are when none ever does.
  json gotWhere(const std::string& event, const std::string& test) {
    return eval("const mine = () => window.got.filter(e => e.event === " + json(event).dump() +
                ");"
                "await window.waitFor(() => mine().some(e => " +
                test +
                "));"
                "return mine();");
  }

  json nativeState() {
    auto state = host_->request({{"op", "window-state"}});
    EXPECT_TRUE(state) << state.error();
    return state.value_or(json());
  }

  bool request(const std::string& op, json args = json::object()) {
    args["op"] = op;
    auto answer = host_->request(args);
    EXPECT_TRUE(answer) << op << ": " << answer.error();
    return answer.has_value();
  }

  // Waits until the program's standard error (which the page's console lines reach) holds
  // `text`.
  bool stderrHolds(const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      if (host_->stderrText().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }
};

TEST_F(WindowEventsE2E, ListenerIdsCountFromZeroAndEachCallbackGetsItsOwn) {
  startHost();
  EXPECT_EQ(listen("greeting", kAny), 0);
  EXPECT_EQ(listen("greeting", kMainWindow), 1);
  const json payload{{"text", "hallo"}, {"lines", {1, 2}}};
  EXPECT_EQ(invoke("plugin:event|emit", {{"event", "greeting"}, {"payload", payload}}), nullptr);
  EXPECT_EQ(got(2), json({{{"event", "greeting"}, {"payload", payload}, {"id", 0}},
                          {{"event", "greeting"}, {"payload", payload}, {"id", 1}}}));

  // A later event to a third listener arrives third: the emit ran each callback once.
  EXPECT_EQ(listen("later", kAny), 2);
  EXPECT_EQ(invoke("plugin:event|emit", {{"event", "later"}}), nullptr);
  const json all = got(3);
  ASSERT_EQ(all.size(), 3u) << all;
  EXPECT_EQ(all[2], json({{"event", "later"}, {"payload", nullptr}, {"id", 2}}));
}

class ScaledWindowEventsE2E : public WindowEventsE2E, public ::testing::WithParamInterface<int> {};

TEST_P(ScaledWindowEventsE2E, ResizeAndMoveArriveInPhysicalPixels) {
  const int scale = GetParam();
  startHost("/", {{"GDK_SCALE", std::to_string(scale)}});
  listen("bridge://resize", kMainWindow);
  listen("bridge://move", kMainWindow);

  ASSERT_TRUE(request("move", {{"x", 60}, {"y", 40}}));
  const json position{{"x", 60 * scale}, {"y", 40 * scale}};
  const json moved =
      gotWhere("bridge://move", "e.payload.x === " + std::to_string(60 * scale) +
                                    " && e.payload.y === " + std::to_string(40 * scale));
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back()["payload"], position) << moved;
  EXPECT_EQ(nativeState()["frame"], json({{"x", 60}, {"y", 40}}));

  ASSERT_TRUE(request("resize", {{"width", 1100}, {"height", 760}}));
  const json size{{"width", 1100 * scale}, {"height", 760 * scale}};
  const json resized =
      gotWhere("bridge://resize", "e.payload.width === " + std::to_string(1100 * scale) +
                                      " && e.payload.height === " + std::to_string(760 * scale));
  ASSERT_FALSE(resized.empty());
  EXPECT_EQ(resized.back()["payload"], size) << resized;

  // Configure notices come for moves and resizes alike; each event tells a change.
  for (const char* name : {"bridge://resize", "bridge://move"}) {
    const json events = gotWhere(name, "true");
    for (std::size_t i = 1; i < events.size(); ++i) {
      EXPECT_NE(events[i]["payload"], events[i - 1]["payload"]) << name << " " << events;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AtScale, ScaledWindowEventsE2E, ::testing::Values(1, 2));

TEST_F(WindowEventsE2E, FocusLeavesAndComesBack) {
  startHost();
  listen("bridge://focus", kMainWindow);
  listen("bridge://blur", kMainWindow);
  ASSERT_TRUE(request("focus-elsewhere"));
  EXPECT_EQ(got(1), json({{{"event", "bridge://blur"}, {"payload", nullptr}, {"id", 1}}}));
  ASSERT_TRUE(request("present"));
  EXPECT_EQ(got(2)[1], json({{"event", "bridge://focus"}, {"payload", nullptr}, {"id", 0}}));
  // Each change is told once: the next one arrives third.
  ASSERT_TRUE(request("focus-elsewhere"));
  const json all = got(3);
  ASSERT_EQ(all.size(), 3u) << all;
  EXPECT_EQ(all[2]["event"], "bridge://blur");
}

TEST_F(WindowEventsE2E, AScaleChangeOfTheDesktopReachesThePage) {
  // The desktop's settings daemon says 2 before the program starts, then 1: at scale 1 the
  // window fits the display, so it keeps the size it had when the scale changed.
  auto peer = XPeer::start();
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(peer->ask("scale 2"), "scale 2");
  startHost();
  ASSERT_EQ(nativeState()["scale"], 2);
  listen("bridge://scale-change", kMainWindow);
  ASSERT_EQ(peer->ask("scale 1"), "scale 1");
  const json changed = got(1);
  ASSERT_EQ(changed.size(), 1u) << changed;
  const json native = nativeState();
  ASSERT_EQ(native["scale"], 1);
  EXPECT_EQ(changed[0]["payload"],
            json({{"scaleFactor", 1},
                  {"size", {{"width", native["width"]}, {"height", native["height"]}}}}));
}

struct CloseCase {
  std::string name;
  json target;
  bool takesOver;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.name;
}

class CloseTakeoverE2E : public WindowEventsE2E, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTakeoverE2E, TheWindowManagersCloseIsTheListeningPagesToDecide) {
  const auto& c = GetParam();
  startHost();
  // Console lines are written as the callback runs, so they outlive a page that goes at once.
  ASSERT_TRUE(request("console-to-stderr"));
  const json id = listen("bridge://close-requested", c.target);
  ASSERT_TRUE(id.is_number());
  const json destroyed = listen("bridge://destroyed", kMainWindow);
  ASSERT_TRUE(request("wm-close"));
  EXPECT_TRUE(stderrHolds(R"(heard {"event":"bridge://close-requested","payload":null,"id":)" +
                          id.dump() + "}"))
      << host_->stderrText();
  if (c.takesOver) {
    // The page heard the request after the window decided, and the window is still there.
    EXPECT_TRUE(host_->window().exists);
    EXPECT_EQ(eval("return window.marker;"), "first document");
    // The page closes it itself; its reply may be lost with the page.
    (void)host_->eval("window.__BRIDGE_INTERNALS__.invoke('plugin:window|close'); return true;");
  }
  EXPECT_EQ(host_->wait(20s), 0) << host_->stderrText();
  // The page was told of the window's end before its web view went.
  EXPECT_TRUE(stderrHolds(R"(heard {"event":"bridge://destroyed","payload":null,"id":)" +
                          destroyed.dump() + "}"))
      << host_->stderrText();
}

const CloseCase kCloseCases[] = {
    {"WindowOfItsLabel", kMainWindow, true},
    {"WebviewWindowOfItsLabel", {{"kind", "WebviewWindow"}, {"label", "main"}}, true},
    {"Any", kAny, false},
};

INSTANTIATE_TEST_SUITE_P(Target, CloseTakeoverE2E, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return info.param.name; });

std::optional<fs::path> findFile(const fs::path& root, const std::string& name,
                                 const std::string& content) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() != name) continue;
    std::ifstream in(it->path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text == content) return it->path();
  }
  return std::nullopt;
}

TEST_F(WindowEventsE2E, SameDocumentNavigationsAndDownloadsKeepTheTakeoverANewDocumentEndsIt) {
  startHost();
  listen("bridge://close-requested", kMainWindow);
  EXPECT_EQ(eval("history.pushState({}, '', '/pushed');"
                 "location.hash = 'part';"
                 "document.getElementById('report').click();"
                 "return location.pathname + location.hash;"),
            "/pushed#part");
  // The download has been written, so its load is over (it never committed).
  std::optional<fs::path> downloaded;
  for (int i = 0; i < 400 && !downloaded; ++i) {
    downloaded = findFile(home_.path(), "report.bin", "report body");
    if (!downloaded) std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(downloaded) << host_->stderrText();

  ASSERT_TRUE(request("wm-close"));
  EXPECT_EQ(got(1),
            json({{{"event", "bridge://close-requested"}, {"payload", nullptr}, {"id", 0}}}));
  EXPECT_TRUE(host_->window().exists);
  EXPECT_EQ(eval("return window.marker + ' at ' + location.pathname;"),
            "first document at /pushed");

  // A full navigation: the new document has not taken the close over.
  ASSERT_TRUE(navigate(server_.url("/second"))) << host_->stderrText();
  ASSERT_TRUE(request("wm-close"));
  EXPECT_EQ(host_->wait(20s), 0) << host_->stderrText();
}

// ---- drag and drop ----

class DragDropE2E : public WindowEventsE2E {
 protected:
  void startDragging(int scale = 1) {
    startHost("/", {{"GDK_SCALE", std::to_string(scale)}});
    const fs::path folder = fs::path(home_.path()) / "Mes documents";
    fs::create_directories(folder);
    for (const char* name : {"Facture 7 €.pdf", "notes.txt"}) {
      std::ofstream(folder / name) << name;
      paths.push_back((folder / name).string());
    }
    // A name in Latin-1, as an old archive leaves it: no text names it, so it is not reported.
    const fs::path latin1 = folder / "Re\xE7u 8.pdf";
    std::ofstream(latin1) << "receipt";
    unreported.push_back(latin1.string());
    for (const char* event : {"bridge://drag-enter", "bridge://drag-over", "bridge://drag-drop",
                              "bridge://drag-leave"}) {
      ids[event] = listen(event, kMainWebview);
    }
    const auto xid = host_->request({{"op", "x-window"}});
    ASSERT_TRUE(xid) << xid.error();
    window = std::to_string(xid->get<std::uint64_t>());
    peer = XPeer::start();
    ASSERT_NE(peer, nullptr);
  }

  std::string enterCommand() const {
    std::string command = "enter " + window + " uris";
    for (const auto& path : paths) command += " " + fileUri(path);
    for (const auto& path : unreported) command += " " + fileUri(path);
    return command;
  }

  json event(const std::string& name, json payload) {
    return {{"event", name}, {"payload", std::move(payload)}, {"id", ids[name]}};
  }
  json at(int x, int y) const { return {{"x", x}, {"y", y}}; }

  // A drag of the files that enters at (x, y) and leaves again.
  void enterAndLeave(int x, int y, std::size_t heardBefore) {
    ASSERT_EQ(peer->ask(enterCommand()), "entered");
    ASSERT_TRUE(peer->ask("position " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_EQ(got(heardBefore + 1).size(), heardBefore + 1);
    ASSERT_EQ(peer->ask("leave"), "left");
    ASSERT_EQ(got(heardBefore + 2).size(), heardBefore + 2);
  }

  std::vector<std::string> paths;
  std::vector<std::string> unreported;  // dragged too, and left out of what the page hears
  std::map<std::string, json> ids;
  std::string window;
  std::unique_ptr<XPeer> peer;
};

struct DropCase {
  std::string name;
  int scale;
  // Where the files are dropped within the page, in physical pixels. GTK reports drag positions
  // in whole logical pixels, so these are multiples of the scale.
  int x, y;
};

void PrintTo(const DropCase& c, std::ostream* out) {
  *out << c.name;
}

class FileDropE2E : public DragDropE2E, public ::testing::WithParamInterface<DropCase> {};

TEST_P(FileDropE2E, DroppedFilesAreReportedAndNeverReachThePageAsADrop) {
  const auto& c = GetParam();
  startDragging(c.scale);
  const json paths = this->paths;
  ASSERT_EQ(peer->ask(enterCommand()), "entered");
  // The first position asks for the files; the page hears of the drag once they have come.
  ASSERT_TRUE(peer->ask("position " + std::to_string(c.x) + " " + std::to_string(c.y)));
  ASSERT_EQ(got(1).size(), 1u);
  EXPECT_EQ(peer->ask("position " + std::to_string(c.x + 10) + " " + std::to_string(c.y + 6)),
            "status accept");
  EXPECT_EQ(peer->ask("position " + std::to_string(c.x + 20) + " " + std::to_string(c.y + 10)),
            "status accept");
  EXPECT_EQ(peer->ask("drop"), "finished accepted");
  ASSERT_EQ(got(4).size(), 4u);
  // A second drag that enters and leaves: its events come after the drop's, so no leave of the
  // first drag came between.
  enterAndLeave(8, 8, 4);

  EXPECT_EQ(
      got(6),
      json({event("bridge://drag-enter", {{"paths", paths}, {"position", at(c.x, c.y)}}),
            event("bridge://drag-over", {{"position", at(c.x + 10, c.y + 6)}}),
            event("bridge://drag-over", {{"position", at(c.x + 20, c.y + 10)}}),
            event("bridge://drag-drop", {{"paths", paths}, {"position", at(c.x + 20, c.y + 10)}}),
            event("bridge://drag-enter", {{"paths", paths}, {"position", at(8, 8)}}),
            event("bridge://drag-leave", nullptr)}));
  // No browser drag event, and still the same document at the same address.
  EXPECT_EQ(eval("return {dom: window.dom, marker: window.marker, path: location.pathname};"),
            json({{"dom", json::array()}, {"marker", "first document"}, {"path", "/"}}));
}

// The zone takes drops from (300, 200) to (700, 500) in the page's own (logical) pixels.
const DropCase kDropCases[] = {
    {"OverAZoneThatTakesDrops", 1, 400, 300},
    {"OverThePageItself", 1, 100, 600},
    {"OverAZoneThatTakesDropsAtScale2", 2, 900, 700},
};

INSTANTIATE_TEST_SUITE_P(Where, FileDropE2E, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return info.param.name; });

struct ForeignDragCase {
  std::string name;
  std::string offered;  // what the drag from outside carries, as the peer's enter takes it
  std::string dropped;  // what the page's drop handler reads as text
};

void PrintTo(const ForeignDragCase& c, std::ostream* out) {
  *out << c.name;
}

class ForeignDragE2E : public DragDropE2E, public ::testing::WithParamInterface<ForeignDragCase> {};

TEST_P(ForeignDragE2E, ADragWithoutFilesStaysThePages) {
  const auto& c = GetParam();
  startDragging();
  ASSERT_EQ(peer->ask("enter " + window + " " + c.offered), "entered");
  // Over the zone until the page's dragover handler has welcomed the drop there.
  std::optional<std::string> status;
  json welcomed = false;
  for (int step = 0; step < 10 && welcomed != true; ++step) {
    status = peer->ask("position " + std::to_string(400 + step) + " " + std::to_string(300 + step));
    welcomed = status == "status accept" && eval("return window.dom.includes('dragover');");
  }
  ASSERT_EQ(welcomed, true) << status.value_or("no status");
  EXPECT_EQ(peer->ask("drop"), "finished accepted");
  EXPECT_EQ(eval("await window.waitFor(() => window.dom.includes('drop'));"
                 "return {dom: window.dom, dropped: window.dropped};"),
            json({{"dom", {"dragenter", "dragover", "drop"}}, {"dropped", c.dropped}}));
  // Then a drag of files: the only bridge drag events the page heard are that drag's.
  enterAndLeave(5, 5, 0);
  const json heard = got(2);
  ASSERT_EQ(heard.size(), 2u) << heard;
  EXPECT_EQ(heard[0]["event"], "bridge://drag-enter");
  EXPECT_EQ(heard[1]["event"], "bridge://drag-leave");
}

const ForeignDragCase kForeignDrags[] = {
    {"Text", "text Invoice 7", "Invoice 7"},
    {"AddressesThatAreNoFiles", "uris https://example.com/invoice/7",
     "https://example.com/invoice/7"},
};

INSTANTIATE_TEST_SUITE_P(Carrying, ForeignDragE2E, ::testing::ValuesIn(kForeignDrags),
                         [](const auto& info) { return info.param.name; });

TEST_F(DragDropE2E, ThePagesOwnDragStaysThePagesEvenWithAFileInIt) {
  startDragging();
  // A move of the mouse, then what the page has seen once the pointer is there (as a mouse move
  // or a dragover) or `orElse` holds, waiting at most `tries` rounds of 25 ms.
  const auto moveTo = [&](int x, int y, const std::string& orElse, int tries) {
    EXPECT_EQ(peer->ask("move " + std::to_string(x) + " " + std::to_string(y)), "moved");
    return eval("const here = () => JSON.stringify(window.pointer) === '[" + std::to_string(x) +
                "," + std::to_string(y) + "]';" + "await window.waitFor(() => here() || " + orElse +
                ", " + std::to_string(tries) + "); return {here: here(), dom: window.dom};");
  };
  const auto started = [](const json& seen) {
    const json dom = seen.value("dom", json::array());
    return std::find(dom.begin(), dom.end(), "dragstart") != dom.end();
  };
  ASSERT_EQ(peer->ask("press " + window + " 60 40"), "pressed");
  json seen = json::object();
  for (int step = 1; step <= 20 && !started(seen); ++step) {
    seen = moveTo(60 + 4 * step, 40 + 4 * step, "window.dom.includes('dragstart')", 400);
  }
  ASSERT_TRUE(started(seen)) << seen;
  // Over the zone until the page has seen two dragovers there. GTK's drag source may hold a
  // motion back until the next one, so a motion the page has not seen is followed by another.
  int seenThere = 0;
  for (int step = 0; step < 40 && seenThere < 2; ++step) {
    seen = moveTo(400 + 2 * step, 300 + 2 * step, "false", 40);
    if (seen.value("here", false)) ++seenThere;
  }
  ASSERT_EQ(seenThere, 2) << seen;
  ASSERT_EQ(peer->ask("release"), "released");
  EXPECT_THAT(eval("await window.waitFor(() => window.dom.includes('drop')); return window.dom;"),
              ::testing::ElementsAre("dragstart", "dragenter", "dragover", "drop"));
  // Then a drag of files from outside: the only bridge drag events the page heard are its own.
  enterAndLeave(5, 5, 0);
  const json heard = got(2);
  ASSERT_EQ(heard.size(), 2u) << heard;
  EXPECT_EQ(heard[0]["event"], "bridge://drag-enter");
  EXPECT_EQ(heard[1]["event"], "bridge://drag-leave");
}

}  // namespace
}  // namespace selvaro::testing

// The `app` and `path` modules answer a page of the platform in the real web view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/e2e_fixture.hpp"

namespace selvaro::testing {
namespace {

using nlohmann::json;

// Gives the tests a home directory with known contents, so the expected folders can be built from
// `home_` rather than depend on the settings of the machine.
class AppPathE2E : public E2ETest<> {
 protected:
  void SetUp() override {
    server_.page("/", "<!doctype html><title>app</title><p>app</p>");
    const std::filesystem::path config = std::filesystem::path(home_.path()) / ".config";
    std::filesystem::create_directories(config);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the host starts. `$HOME` is written literally and has to be expanded on the way
    // to the answer; the accented name checks that UTF-8 survives.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
    startHost();
  }
};

TEST_F(AppPathE2E, AppCommandsAnswerTheProgramsIdentity) {
  const json answers = eval(R"JS(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const out = {};
    for (const name of ['name', 'version', 'identifier', 'host_version', 'bundle_type'])
      out[name] = await invoke('plugin:app|' + name);
    out.register_listener = await invoke('plugin:app|register_listener', {event: 'x'})
        .then(() => 'resolved', e => e);
    return out;)JS");
  EXPECT_EQ(answers, json({{"name", "Selvaro"},
                           {"version", "1.0.0"},
                           {"identifier", SELVARO_TEST_IDENTIFIER},
                           {"host_version", "2.9.5"},
                           {"bundle_type", "nsis"},  // the build's packaging code is NSS
                           {"register_listener", "Command register_listener not found"}}));
}

TEST_F(AppPathE2E, PathCommandsAnswerWithTheDesktopsFolders) {
  // `refused` turns a rejection into a plain value, so the two calls that must fail do not abort
  // the script, and an unexpected success shows as 'resolved'.
  const json answers = eval(R"JS(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const refused = (p) => p.then(() => 'resolved', e => e);
    return {
      sep: window.__BRIDGE_INTERNALS__.plugins.path.sep,
      join: await invoke('plugin:path|join', {paths: ['/a', 'b', '../c.txt']}),
      basename: await invoke('plugin:path|basename', {path: '/a/b.txt', ext: '.txt'}),
      download: await invoke('plugin:path|resolve_directory', {directory: 7}),
      appData: await invoke('plugin:path|resolve_directory', {directory: 14, path: 'x/y.json'}),
      escape: await refused(invoke('plugin:path|resolve_directory', {directory: 14, path: '../z'})),
      empty: await refused(invoke('plugin:path|dirname', {path: ''})),
    };)JS");
  const std::string home = home_.path();
  // The join is normalized: `/a`, `b` and `../c.txt` make `/a/b/../c.txt`, where `..` cancels `b`.
  // Directory 7 answers with the folder written in SetUp, 14 with one named after the identifier,
  // to which the relative path is appended.
  EXPECT_EQ(answers,
            json({{"sep", "/"},
                  {"join", "/a/c.txt"},
                  {"basename", "b"},
                  {"download", home + "/Téléchargements"},
                  {"appData", home + "/.local/share/" SELVARO_TEST_IDENTIFIER "/x/y.json"},
                  {"escape", "path `../z` leads out of the directory"},
                  {"empty", "invalid args `path` for command `dirname`: the path is empty"}}));
}

}  // namespace
}  // namespace selvaro::testing

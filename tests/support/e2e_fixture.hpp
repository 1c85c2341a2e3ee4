#pragma once

// What the end-to-end tests of one page share: the app's pages on a loopback server, a home of
// the test's own (removed at the end), the test host started on them, and evaluation in the page.
// A test that needs more instances of the program launches them on the same pieces.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/host_process.hpp"
#include "support/http_server.hpp"

namespace selvaro::testing {

class E2EHost {
 protected:
  // Starts the host on `path` of the server and waits until its page has loaded; a failure is
  // the test's, with the host's output.
  void startHost(const std::string& path = "/",
                 std::vector<std::pair<std::string, std::string>> extraEnv = {});
  // Starts the program without waiting for a page: a second instance, or one whose first page
  // cannot load yet. On `url` (the server's root when empty) in `home` (home_ when empty); null
  // when it did not start.
  std::unique_ptr<HostProcess> launch(
      std::vector<std::pair<std::string, std::string>> extraEnv = {}, const std::string& url = {},
      const std::string& home = {});
  // The resolved value of `body` run in the page of `main`; a failure is the test's, with the
  // host's output, and gives null.
  nlohmann::json eval(const std::string& body, std::chrono::milliseconds timeout = 15s);
  // Sends `main` to `url` and waits until that document has loaded.
  bool navigate(const std::string& url);

  HttpServer server_;
  TempDir home_;
  std::unique_ptr<HostProcess> host_;
};

// The fixture itself; `Base` is ::testing::TestWithParam<…> for a parameterized suite.
template <class Base = ::testing::Test>
class E2ETest : public Base, protected E2EHost {
 protected:
  // The host ends before the test's own members go (its buses, watchers and peers), so it is
  // never left running without them.
  void TearDown() override {
    if (host_) host_->kill();
  }
};

}  // namespace selvaro::testing

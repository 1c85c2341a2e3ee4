#pragma once

// What the end-to-end tests of one page share: the app's pages on a loopback server, a home of
// the test's own (removed at the end), the test host started on them, and evaluation in the page.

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
class E2ETest : public Base, protected E2EHost {};

}  // namespace selvaro::testing

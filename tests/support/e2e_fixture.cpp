/*
 * Ties the loopback server, the temporary home and the host process together for page tests,
 * turning failures of the host into test failures that carry its stderr.
 */
#include "support/e2e_fixture.hpp"

namespace selvaro::testing {

void E2EHost::startHost(const std::string& path,
                        std::vector<std::pair<std::string, std::string>> extraEnv) {
  host_ = launch(std::move(extraEnv), server_.url(path));
  // A fatal assertion leaves only this function, so the calling test runs on unless it checks for
  // the failure.
  ASSERT_NE(host_, nullptr);
  ASSERT_TRUE(host_->waitLoaded()) << host_->stderrText();
}

std::unique_ptr<HostProcess> E2EHost::launch(
    std::vector<std::pair<std::string, std::string>> extraEnv, const std::string& url,
    const std::string& home) {
  return HostProcess::start({.url = url.empty() ? server_.url("/") : url,
                             .home = home.empty() ? home_.path() : home,
                             .extraEnv = std::move(extraEnv),
                             .binary = {}});
}

nlohmann::json E2EHost::eval(const std::string& body, std::chrono::milliseconds timeout) {
  auto result = host_->eval(body, timeout);
  EXPECT_TRUE(result.has_value()) << result.error() << "\n" << host_->stderrText();
  return result.value_or(nlohmann::json());
}

bool E2EHost::navigate(const std::string& url) {
  // JSON quoting makes the address a valid script string literal, even with quotes or backslashes
  // in it.
  const std::string quoted = nlohmann::json(url).dump();
  // From a timer, so the evaluation is answered before the document goes.
  if (eval("setTimeout(() => { location.href = " + quoted + "; }, 0); return true;") != true) {
    return false;
  }
  return waitForPage(*host_,
                     "location.href === " + quoted + " && document.readyState === 'complete'");
}

}  // namespace selvaro::testing

#include "support/e2e_fixture.hpp"

namespace selvaro::testing {

void E2EHost::startHost(const std::string& path,
                        std::vector<std::pair<std::string, std::string>> extraEnv) {
  host_ = HostProcess::start({.url = server_.url(path),
                              .home = home_.path(),
                              .extraEnv = std::move(extraEnv),
                              .binary = {}});
  ASSERT_NE(host_, nullptr);
  ASSERT_TRUE(host_->waitLoaded()) << host_->stderrText();
}

nlohmann::json E2EHost::eval(const std::string& body, std::chrono::milliseconds timeout) {
  auto result = host_->eval(body, timeout);
  EXPECT_TRUE(result.has_value()) << result.error() << "\n" << host_->stderrText();
  return result.value_or(nlohmann::json());
}

bool E2EHost::navigate(const std::string& url) {
  const std::string quoted = nlohmann::json(url).dump();
  // From a timer, so the evaluation is answered before the document goes.
  if (eval("setTimeout(() => { location.href = " + quoted + "; }, 0); return true;") != true) {
    return false;
  }
  return waitForPage(*host_,
                     "location.href === " + quoted + " && document.readyState === 'complete'");
}

}  // namespace selvaro::testing

/*
 * Queues the download-notice script for the main window's page, or does nothing without that
 * window.
 */
#include "window/download_notice.hpp"

namespace selvaro::window {

void evaluateDownloadNotice(shell::AppHandle& app) {
  const auto main = app.window(shell::Label{std::string(kMainLabel)});
  if (!main) return;
  main->webview().eval(std::string(downloadNoticeScript()));
}

}  // namespace selvaro::window

/*
 * Looks up the main window by its label and runs the notice script in its web view.
 */
#include "program/download_notice.hpp"

namespace selvaro::program {

void evaluateDownloadNotice(app::ProgramActions& app) {
  const auto main = app.window(shell::Label{std::string(shell::kMainWindowLabel)});
  if (!main) return;
  main->webview().eval(std::string(downloadNoticeScript()));
}

}  // namespace selvaro::program

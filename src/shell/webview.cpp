#include "shell/webview.hpp"

#include <utility>

namespace selvaro::shell {

void WebView::submit(Evaluation evaluation) {
  // Queued work runs only while this view (and so its queue) exists.
  onMain_.tell(
      [this, evaluation = std::move(evaluation)]() mutable { hand(std::move(evaluation)); });
}

void WebView::hand(Evaluation evaluation) {
  if (evaluation.document) {
    evalInImpl(*evaluation.document, std::move(evaluation.script));
  } else {
    evalImpl(std::move(evaluation.script));
  }
}

}  // namespace selvaro::shell

#include "shell/webview.hpp"

#include <utility>

namespace selvaro::shell {

void WebView::submit(Evaluation evaluation) {
  {
    std::lock_guard lock(queueMutex_);
    if (!queue_.empty() || !mainThread_.isCurrent()) {
      queue_.push_back(std::move(evaluation));
      if (!std::exchange(drainPosted_, true)) {
        // Posted work that finds the view gone touches nothing of it.
        mainThread_.post([this, life = life_] {
          if (life.alive()) drain();
        });
      }
      return;
    }
  }
  // On the main thread, with nothing made earlier still on its way: handed over now.
  hand(std::move(evaluation));
}

void WebView::drain() {
  while (true) {
    Evaluation next;
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.empty()) {
        drainPosted_ = false;
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    hand(std::move(next));
  }
}

void WebView::hand(Evaluation evaluation) {
  if (evaluation.document) {
    evalInImpl(*evaluation.document, std::move(evaluation.script));
  } else {
    evalImpl(std::move(evaluation.script));
  }
}

}  // namespace selvaro::shell

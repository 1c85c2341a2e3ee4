#include "shell/on_main_thread.hpp"

#include <deque>
#include <mutex>

namespace selvaro::shell {

// Shared with the posted drain, which may run after the object has gone.
struct OnMainThread::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;  // told, not yet run
  bool drainPosted = false;
  bool ended = false;
};

OnMainThread::OnMainThread(MainThread& main) : main_(main), queue_(std::make_shared<Queue>()) {}

OnMainThread::~OnMainThread() {
  end();
}

void OnMainThread::end() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(queue_->mutex);
  queue_->ended = true;
  dropped.swap(queue_->waiting);
  // What the dropped work holds is released here, after the lock: declared first, goes last.
}

void OnMainThread::tell(std::function<void()> work) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->ended) return;
    if (!queue_->waiting.empty() || !main_.isCurrent()) {
      queue_->waiting.push_back(std::move(work));
      if (!std::exchange(queue_->drainPosted, true)) {
        main_.post([queue = queue_] { drain(queue); });
      }
      return;
    }
  }
  // On the main thread, with nothing told earlier still on its way: run now.
  work();
}

void OnMainThread::drain(const std::shared_ptr<Queue>& queue) {
  while (true) {
    std::function<void()> next;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->ended || queue->waiting.empty()) {
        queue->drainPosted = false;
        return;
      }
      next = std::move(queue->waiting.front());
      queue->waiting.pop_front();
    }
    next();
  }
}

}  // namespace selvaro::shell

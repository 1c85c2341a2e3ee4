#include "shell/main_thread.hpp"

#include <condition_variable>
#include <mutex>

namespace selvaro::shell {

// Shared with posted work, so a hop that runs after its caller gave up touches nothing freed.
struct MainThread::Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool ending = false;
};

MainThread::MainThread() : gate_(std::make_shared<Gate>()) {}

void MainThread::beginEnding() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->ending = true;
  }
  gate_->changed.notify_all();
}

bool MainThread::isEnding() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->ending;
}

bool MainThread::postAndWait(std::function<void()> work) {
  auto gate = gate_;
  auto finished = std::make_shared<bool>(false);  // guarded by gate->mutex
  {
    std::lock_guard lock(gate->mutex);
    if (gate->ending) return false;
  }
  post([gate, finished, work = std::move(work)]() mutable {
    {
      // The caller has been told the hop failed; doing the work now would contradict that.
      std::lock_guard lock(gate->mutex);
      if (gate->ending) return;
    }
    work();
    {
      std::lock_guard lock(gate->mutex);
      *finished = true;
    }
    gate->changed.notify_all();
  });
  std::unique_lock lock(gate->mutex);
  gate->changed.wait(lock, [&] { return *finished || gate->ending; });
  return *finished;
}

}  // namespace selvaro::shell

#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "shell/main_thread.hpp"

namespace selvaro::shell {

// The one way a platform object's public calls reach the main thread; every interface of this
// folder forwards through one of these, so the platform's *Impl methods always run there.
// - ask(): a call that needs an answer runs on the main thread (at once when made there) and
//   hands its result back. Off the main thread the caller waits; once the application is ending
//   the call fails with kApplicationEnding without running, so a task never holds up the exit.
// - tell(): a call that needs no answer keeps its order with the object's other tells, whichever
//   threads made them, and never waits. One made on the main thread runs at once, unless earlier
//   ones are still on their way; then it waits behind them. Tells still queued when the object
//   goes never run.
class OnMainThread {
 public:
  explicit OnMainThread(MainThread& main);
  ~OnMainThread();
  OnMainThread(const OnMainThread&) = delete;
  OnMainThread& operator=(const OnMainThread&) = delete;

  MainThread& mainThread() const { return main_; }

  template <class F>
  std::invoke_result_t<F&> ask(F work) const {
    return main_.call(std::move(work));
  }

  // For a call whose answer is only "done": a void action asked like any other.
  template <class F>
  void askDone(F work) const {
    (void)main_.call([&work]() -> Result<> {
      work();
      return {};
    });
  }

  void tell(std::function<void()> work);

  // Drops what is queued and runs nothing more; for a platform that must stop tells before its
  // own part of the object goes.
  void end();

 private:
  struct Queue;
  static void drain(const std::shared_ptr<Queue>& queue);

  MainThread& main_;
  std::shared_ptr<Queue> queue_;
};

// A platform object destroyed on the main thread, whichever thread lets go of it last: releasing
// a window, a menu bar or a tray icon is safe from any thread. Platform objects are released
// before the loop's last run, so the deletion posted from elsewhere still happens.
template <class T>
std::shared_ptr<T> releasedOnMainThread(T* object, MainThread& main) {
  return std::shared_ptr<T>(object, [&main](T* doomed) { main.run([doomed] { delete doomed; }); });
}

}  // namespace selvaro::shell

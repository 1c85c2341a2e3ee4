#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/main_thread.hpp"
#include "shell/on_main_thread.hpp"
#include "shell/webview.hpp"

namespace selvaro::shell {

enum class ColorScheme { Light, Dark };

// The scheme as pages name it.
constexpr std::string_view colorSchemeName(ColorScheme scheme) {
  return scheme == ColorScheme::Dark ? "dark" : "light";
}

// The desktop's colour-scheme preference, followed while the program runs. Thread contract:
// subscribe() from any thread (it keeps its order on the main thread and never waits), listeners
// are called on the main thread; colorScheme() answers where it is asked, from the value the
// platform keeps for every thread (asking the main thread would only wait for the same value).
class Appearance {
 public:
  using Listener = std::function<void(ColorScheme)>;

  explicit Appearance(MainThread& mainThread) : onMain_(mainThread) {}
  virtual ~Appearance() = default;
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

  virtual ColorScheme colorScheme() const = 0;

  // Calls `listener` with the new scheme each time the preference changes, for as long as
  // `owner` is alive; the subscriber ends its token to stop.
  void subscribe(LifeToken owner, Listener listener) {
    onMain_.tell([this, owner = std::move(owner), listener = std::move(listener)]() mutable {
      subscribers_.push_back({std::move(owner), std::move(listener)});
    });
  }

 protected:
  // The platform reports a changed preference; main thread.
  void changed(ColorScheme scheme) {
    std::erase_if(subscribers_, [](const Subscriber& s) { return !s.owner.alive(); });
    // A copy: a listener may subscribe again while we go through the list.
    const auto subscribers = subscribers_;
    for (const auto& s : subscribers) {
      if (s.owner.alive()) s.listener(scheme);
    }
  }

 private:
  struct Subscriber {
    LifeToken owner;
    Listener listener;
  };
  std::vector<Subscriber> subscribers_;  // main thread
  // Last, so that subscriptions still queued are dropped before the list goes.
  OnMainThread onMain_;
};

}  // namespace selvaro::shell

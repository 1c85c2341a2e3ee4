#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/webview.hpp"

namespace selvaro::shell {

enum class ColorScheme { Light, Dark };

// The scheme as pages name it.
constexpr std::string_view colorSchemeName(ColorScheme scheme) {
  return scheme == ColorScheme::Dark ? "dark" : "light";
}

// The desktop's colour-scheme preference, followed while the program runs. Thread contract:
// colorScheme() from any thread; subscribe() on the main thread, and listeners are called there.
class Appearance {
 public:
  using Listener = std::function<void(ColorScheme)>;

  Appearance() = default;
  virtual ~Appearance() = default;
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

  virtual ColorScheme colorScheme() const = 0;

  // Calls `listener` with the new scheme each time the preference changes, for as long as
  // `owner` is alive; the subscriber ends its token to stop.
  void subscribe(LifeToken owner, Listener listener) {
    subscribers_.push_back({std::move(owner), std::move(listener)});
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
  std::vector<Subscriber> subscribers_;
};

}  // namespace selvaro::shell

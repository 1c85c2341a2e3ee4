#pragma once

namespace selvaro::shell {

// Menus a page builds, shown as pop-ups or as menu bars in windows. Thread contract: main
// thread only.
class Menus {
 public:
  virtual ~Menus() = default;
};

}  // namespace selvaro::shell

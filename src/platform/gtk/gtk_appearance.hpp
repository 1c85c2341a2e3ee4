#pragma once

#include <atomic>

#include "shell/appearance.hpp"

namespace selvaro::platform::gtk {

// The colour scheme as the desktop prefers it.
class GtkAppearance final : public shell::Appearance {
 public:
  shell::ColorScheme colorScheme() const override { return scheme_.load(); }

 private:
  std::atomic<shell::ColorScheme> scheme_{shell::ColorScheme::Light};
};

}  // namespace selvaro::platform::gtk

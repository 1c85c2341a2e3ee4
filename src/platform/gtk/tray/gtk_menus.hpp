#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/menus.hpp"
#include "shell/window.hpp"

namespace selvaro::platform::gtk {

// An RGBA image as a pixbuf of its own pixels; empty for an image whose size does not add up.
GObjectPtr<GdkPixbuf> pixbufOf(const shell::Image& image);

// Page-built menus as GTK menus: pop-ups over a window and menu bars above its web view. A
// choice reaches its handler through the main loop, after the menu has closed, so a handler
// may change or remove the menu it came from. One pop-up is shown at a time: a new one closes
// the one before.
class GtkMenus final : public shell::Menus {
 public:
  GtkMenus(shell::MainThread& main, shell::Windows& windows)
      : shell::Menus(main), main_(main), windows_(windows) {}
  ~GtkMenus() override;
  GtkMenus(const GtkMenus&) = delete;
  GtkMenus& operator=(const GtkMenus&) = delete;

  // One window's menu bar; internal, named here so the bar handle can reach it.
  class Bar;

 protected:
  shell::Result<> popupImpl(const shell::Label& window, shell::Menu menu,
                            std::optional<shell::MenuPosition> at,
                            shell::MenuChoiceHandler onChosen) override;
  shell::Result<std::shared_ptr<shell::MenuBar>> setWindowMenuImpl(
      const shell::Label& window, shell::Menu menu, shell::MenuChoiceHandler onChosen) override;
  shell::Result<> performImpl(const shell::Label& window, shell::WindowAction action) override;
  shell::Result<> showAboutImpl(const shell::Label& window, shell::AboutInfo info) override;

 private:
  shell::MainThread& main_;
  shell::Windows& windows_;
  void forgetShownPopup();

  std::map<shell::Label, std::weak_ptr<Bar>> bars_;
  // The pop-up shown last, while it exists (a weak pointer GObject clears).
  GtkWidget* shownPopup_ = nullptr;
};

}  // namespace selvaro::platform::gtk

/*
 * Turns shell menus into GTK widgets, shown as pop-ups or window menu bars, and carries out window
 * actions and the about dialog. Each request first finds its window through shownWindow and fails
 * with noWindow if there is none. Both kinds of menu are built by addItems and itemOf, which call
 * each other for submenus and connect the choosable items to onItemActivated; that posts the
 * item's id to the handler the whole menu shares. A Bar holds its widget, window and accelerator
 * group until it is removed, while GtkMenus itself keeps only weak references to bars and to the
 * latest pop-up.
 */
#include "platform/gtk/tray/gtk_menus.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/gtk/window/window_chrome.hpp"
#include "platform/gtk/window/window_registry.hpp"

namespace selvaro::platform::gtk {
namespace {

// Limit in pixels for an icon's longer side; iconOf leaves smaller images at their own size.
constexpr int kMenuIconSize = 16;

using Handler = std::shared_ptr<const shell::MenuChoiceHandler>;

// Callback data of one connected item. The signal connection owns it, and deleteChoice frees it
// when that connection goes. The id is a copy, so it outlasts the item list the menu was built
// from.
struct Choice {
  shell::MainThread* main;
  Handler handler;
  std::string id;
};

void deleteChoice(gpointer data, GClosure*) {
  delete static_cast<Choice*>(data);
}

// The posted lambda copies the handler and the id rather than the Choice pointer, because the item
// and its Choice may be destroyed before the lambda runs.
void onItemActivated(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<Choice*>(data);
  // On a later turn of the loop: the menu has closed by then, and the handler may rebuild it.
  choice->main->post(
      [handler = choice->handler, id = choice->id] { (*handler)(shell::MenuEvent{id}); });
}

// What building a menu needs besides the items.
struct Build {
  shell::MainThread& main;
  Handler handler;
  // Null for a pop-up, whose items then display their shortcuts without reacting to the keys.
  GtkAccelGroup* accelerators;  // a menu bar's shortcuts work while its window has the focus
};

// The flags are OR-ed together: control and shift give GDK_CONTROL_MASK | GDK_SHIFT_MASK, and no
// flag gives 0, a bare key.
GdkModifierType modifiersOf(const shell::Accelerator& accelerator) {
  int modifiers = 0;
  if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(modifiers);
}

// Null when pixbufOf rejects the image; itemOf then falls back to a plain label. The image widget
// takes a reference of its own, so the local pixbuf may go on return.
GtkWidget* iconOf(const shell::Image& image) {
  auto pixbuf = pixbufOf(image);
  if (!pixbuf) return nullptr;
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  if (width > kMenuIconSize || height > kMenuIconSize) {
    // Dividing by the longer side keeps the proportions: 64x32 gives a scale of 0.25 and a 16x8
    // icon. For 100x3 the scale is 0.16 and the height would truncate to 0, so the lower bound of
    // 1 keeps a size that GDK accepts.
    const double scale = static_cast<double>(kMenuIconSize) / std::max(width, height);
    pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(
        pixbuf.get(), std::max(1, static_cast<int>(width * scale)),
        std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR));
  }
  return gtk_image_new_from_pixbuf(pixbuf.get());
}

void addItems(GtkMenuShell* shell, const std::vector<shell::MenuItem>& items, const Build& build);

// Returns a floating widget, which the menu shell takes over in addItems. A separator leaves at
// once, so it has neither label nor handler.
GtkWidget* itemOf(const shell::MenuItem& entry, const Build& build) {
  if (entry.kind == shell::MenuItemKind::Separator) return gtk_separator_menu_item_new();
  const bool check = entry.kind == shell::MenuItemKind::Check;
  GtkWidget* item = check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  // Shown as written: no mnemonic underscores.
  GtkWidget* label = gtk_accel_label_new(entry.label.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  GtkWidget* icon = entry.icon ? iconOf(*entry.icon) : nullptr;
  if (icon != nullptr) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), row);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  // Before "activate" is connected: setting the state activates the item.
  if (check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);

  if (entry.accelerator && entry.kind != shell::MenuItemKind::Submenu) {
    // An unknown key name gives GDK_KEY_VoidSymbol, and the item is then built without a shortcut
    // instead of failing the whole menu.
    const guint key = gdk_keyval_from_name(entry.accelerator->key.c_str());
    if (key != GDK_KEY_VoidSymbol && key != 0) {
      const auto modifiers = modifiersOf(*entry.accelerator);
      // This only writes the shortcut on the label. Adding the accelerator to the group below is
      // what makes the key press activate the item.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
      if (build.accelerators != nullptr) {
        gtk_widget_add_accelerator(item, "activate", build.accelerators, key, modifiers,
                                   GTK_ACCEL_VISIBLE);
      }
    }
  }

  // The entry that opens a submenu connects no handler, so its own id is not reported as a choice;
  // the entries inside it report theirs.
  if (entry.kind == shell::MenuItemKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    // Nested items use the one group of their bar, so Bar::dropAccelerators silences shortcuts at
    // every depth.
    if (build.accelerators != nullptr) {
      gtk_menu_set_accel_group(GTK_MENU(submenu), build.accelerators);
    }
    addItems(GTK_MENU_SHELL(submenu), entry.items, build);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  } else {
    g_signal_connect_data(item, "activate", G_CALLBACK(&onItemActivated),
                          new Choice{&build.main, build.handler, entry.id}, &deleteChoice,
                          GConnectFlags{});
  }
  return item;
}

void addItems(GtkMenuShell* shell, const std::vector<shell::MenuItem>& items, const Build& build) {
  for (const auto& entry : items) {
    GtkWidget* item = itemOf(entry, build);
    // GTK 3 widgets start hidden, and show_all also reaches the label and the icon inside the
    // item.
    gtk_widget_show_all(item);
    gtk_menu_shell_append(shell, item);
  }
}

// Owns the floating reference a new widget comes with.
GObjectPtr<GtkWidget> owned(GtkWidget* widget) {
  return GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(widget)));
}

// Destroying makes the widget give up its children and handlers; the unref then drops the
// reference popupImpl released to this path. G_SOURCE_REMOVE stops the idle source from running
// again on a freed menu.
gboolean destroyPopup(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

void onPopupClosed(GtkMenuShell* menu, gpointer) {
  // Disconnecting first lets this run once per pop-up. A second "deactivate" would queue
  // destroyPopup again and drop a reference nobody holds any more.
  g_signal_handlers_disconnect_by_func(menu, reinterpret_cast<gpointer>(&onPopupClosed), nullptr);
  // Not now: the chosen item is activated after its menu has closed.
  g_idle_add(&destroyPopup, menu);  // takes over the popup's own reference
}

// Null for an unknown label, a window of another kind, or one destroyed but still registered.
// Visibility is not tested here; popupImpl does that itself.
std::shared_ptr<GtkShellWindow> shownWindow(shell::Windows& windows, const shell::Label& label) {
  auto window = std::dynamic_pointer_cast<GtkShellWindow>(windows.find(label));
  if (!window || window->destroyed()) return nullptr;
  return window;
}

shell::Error noWindow(const shell::Label& label) {
  return shell::Error{"window \"" + label.value + "\" not found"};
}

}  // namespace

// The byte count must match exactly: a 2x3 image needs 2 * 3 * 4 = 24 bytes.
GObjectPtr<GdkPixbuf> pixbufOf(const shell::Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return {};
  }
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the image's lifetime. The
  // pixbuf references the bytes itself, which is why the local reference is dropped right after.
  // Rows have no padding: a width of 2 makes a stride of 8.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  g_bytes_unref(bytes);
  return pixbuf;
}

// The bar goes into the window's chrome, above the program's own bars and the page; remove()
// takes it out again. The web view stays where it is, so it keeps its focus and its size.
class GtkMenus::Bar final : public shell::MenuBar {
 public:
  Bar(shell::MainThread& main, shell::MenuChoiceHandler onChosen)
      : shell::MenuBar(main),
        main_(main),
        handler_(std::make_shared<const shell::MenuChoiceHandler>(std::move(onChosen))) {}
  ~Bar() override { removeImpl(); }
  Bar(const Bar&) = delete;
  Bar& operator=(const Bar&) = delete;

  // Has to succeed before the bar is of use, as fill needs both window_ and bar_. Without chrome
  // it fails before setting either, and the destructor then finds nothing to undo.
  shell::Result<> install(GtkShellWindow& window, shell::Menu menu) {
    GtkWindow* native = window.native();
    WindowChrome* chrome = WindowChrome::of(GTK_WIDGET(native));
    if (chrome == nullptr) {
      return shell::fail("window \"" + window.label().value + "\" cannot take a menu bar");
    }
    // This reference keeps the GtkWindow object valid until removeImpl, even if the window is
    // destroyed earlier.
    window_ = GObjectPtr<GtkWindow>::ref(native);
    bar_ = owned(gtk_menu_bar_new());
    chrome->setMenuBar(bar_.get());
    fill(std::move(menu));
    return {};
  }

 protected:
  shell::Result<> updateImpl(shell::Menu menu) override {
    if (!bar_) return shell::fail("the menu bar has been removed");
    fill(std::move(menu));
    return {};
  }

  // Can run twice, once on removal and again from the destructor; the null bar_ ends the second
  // call. The accelerators go first because dropping them needs window_, which is reset last.
  void removeImpl() override {
    if (!bar_) return;
    dropAccelerators();
    // Another bar may have taken its place meanwhile; that one stays.
    WindowChrome* chrome = WindowChrome::of(GTK_WIDGET(window_.get()));
    if (chrome != nullptr && chrome->menuBar() == bar_.get()) chrome->setMenuBar(nullptr);
    gtk_widget_destroy(bar_.get());
    bar_.reset();
    window_.reset();
  }

 private:
  // Rebuilds the content inside the same bar widget. The new accelerator group leaves no shortcut
  // of the former menu behind. Since choices are posted, a handler that updates its own menu does
  // not destroy an item in the middle of its activation.
  void fill(shell::Menu menu) {
    dropAccelerators();
    accelerators_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window_.get(), accelerators_.get());
    // The list is a copy, so destroying children does not disturb the walk, and g_list_free
    // releases the list alone.
    GList* old = gtk_container_get_children(GTK_CONTAINER(bar_.get()));
    for (GList* child = old; child != nullptr; child = child->next) {
      gtk_widget_destroy(GTK_WIDGET(child->data));
    }
    g_list_free(old);
    addItems(GTK_MENU_SHELL(bar_.get()), menu.items, Build{main_, handler_, accelerators_.get()});
  }

  void dropAccelerators() {
    if (!accelerators_) return;
    // A destroyed window may have let go of the group already, and GTK complains about removing
    // one that is not attached. The list belongs to GTK and is not freed.
    GSList* attached = gtk_accel_groups_from_object(G_OBJECT(window_.get()));
    if (g_slist_find(attached, accelerators_.get()) != nullptr) {
      gtk_window_remove_accel_group(window_.get(), accelerators_.get());
    }
    accelerators_.reset();
  }

  shell::MainThread& main_;
  Handler handler_;
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<GtkWidget> bar_;
  GObjectPtr<GtkAccelGroup> accelerators_;
};

GtkMenus::~GtkMenus() {
  forgetShownPopup();
}

// GObject writes null through the address of shownPopup_ when the pop-up goes, so the weak pointer
// must be withdrawn before this object dies or the field takes another menu. The old menu's
// destruction is left to onPopupClosed.
void GtkMenus::forgetShownPopup() {
  if (shownPopup_ == nullptr) return;
  g_object_remove_weak_pointer(G_OBJECT(shownPopup_), reinterpret_cast<gpointer*>(&shownPopup_));
  shownPopup_ = nullptr;
}

shell::Result<> GtkMenus::popupImpl(const shell::Label& label, shell::Menu menu,
                                    std::optional<shell::MenuPosition> at,
                                    shell::MenuChoiceHandler onChosen) {
  const auto window = shownWindow(windows_, label);
  if (!window) return std::unexpected(noWindow(label));
  GtkWidget* toplevel = GTK_WIDGET(window->native());
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  if (surface == nullptr || !gtk_widget_get_visible(toplevel)) {
    return shell::fail("window \"" + label.value + "\" is not shown");
  }

  auto popup = owned(gtk_menu_new());
  addItems(
      GTK_MENU_SHELL(popup.get()), menu.items,
      Build{main_, std::make_shared<const shell::MenuChoiceHandler>(std::move(onChosen)), nullptr});
  gtk_menu_attach_to_widget(GTK_MENU(popup.get()), toplevel, nullptr);

  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(toplevel)));
  GdkRectangle point{0, 0, 1, 1};
  // The position counts from the web view's corner, but the pop-up is placed relative to the
  // window. If the view sits 30 pixels down, (10, 20) becomes (10, 50). Without a position, the
  // pointer's place is used.
  if (at) {
    GtkWidget* view = GTK_WIDGET(window->gtkWebView().native());
    gtk_widget_translate_coordinates(view, toplevel, at->x, at->y, &point.x, &point.y);
  } else {
    gdk_window_get_device_position(surface, pointer, &point.x, &point.y, nullptr);
  }
  // The request comes from the page, not from an input event: say which pointer opens it.
  GdkEvent* trigger = gdk_event_new(GDK_MOTION_NOTIFY);
  // gdk_event_free also releases the event's window, so the event needs a reference of its own.
  trigger->motion.window = GDK_WINDOW(g_object_ref(surface));
  trigger->motion.time = GDK_CURRENT_TIME;
  gdk_event_set_device(trigger, pointer);
  // One pop-up at a time, as a desktop shows menus: a page popping up menus in a loop would
  // otherwise stack them on the screen, each to be dismissed by a click of its own.
  if (shownPopup_ != nullptr) gtk_menu_shell_deactivate(GTK_MENU_SHELL(shownPopup_));
  forgetShownPopup();
  gtk_menu_popup_at_rect(GTK_MENU(popup.get()), surface, &point, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);

  // GTK reports no error when the menu cannot grab the pointer; it just stays hidden. "deactivate"
  // is not connected yet, so the menu is destroyed here.
  if (!gtk_widget_get_visible(popup.get())) {
    gtk_widget_destroy(popup.get());
    return shell::fail("the menu could not be shown: another program holds the pointer");
  }
  GtkWidget* shown = popup.release();
  g_signal_connect(shown, "deactivate", G_CALLBACK(&onPopupClosed), nullptr);
  shownPopup_ = shown;
  g_object_add_weak_pointer(G_OBJECT(shown), reinterpret_cast<gpointer*>(&shownPopup_));
  return {};
}

shell::Result<std::shared_ptr<shell::MenuBar>> GtkMenus::setWindowMenuImpl(
    const shell::Label& label, shell::Menu menu, shell::MenuChoiceHandler onChosen) {
  const auto window = shownWindow(windows_, label);
  if (!window) return std::unexpected(noWindow(label));
  // A bar whose handle is gone no longer locks and is skipped. After the removal, updates through
  // the old handle fail instead of touching the new bar.
  if (const auto previous = bars_[label].lock()) previous->remove();
  auto bar = shell::releasedOnMainThread(new Bar(main_, std::move(onChosen)), main_);
  if (auto installed = bar->install(*window, std::move(menu)); !installed) {
    return std::unexpected(installed.error());
  }
  // Stored weakly, so the caller's handle decides the bar's life: dropping the last one takes the
  // bar down through its destructor.
  bars_[label] = bar;
  return std::shared_ptr<shell::MenuBar>(std::move(bar));
}

shell::Result<> GtkMenus::performImpl(const shell::Label& label, shell::WindowAction action) {
  const auto window = shownWindow(windows_, label);
  if (!window) return std::unexpected(noWindow(label));
  GtkWindow* native = window->native();
  WebKitWebView* view = window->gtkWebView().native();
  // Editing commands report nothing back, so these actions succeed even when there is no view.
  const auto edit = [view](const char* command) {
    if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
  };
  switch (action) {
    case shell::WindowAction::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case shell::WindowAction::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case shell::WindowAction::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case shell::WindowAction::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case shell::WindowAction::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case shell::WindowAction::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    // The window's own operations, as the window commands carry them out.
    case shell::WindowAction::Minimize:
      return window->minimize();
    case shell::WindowAction::Maximize: {
      // The action toggles, so it needs the current state first and passes on a failure to read
      // it.
      const auto state = window->state();
      if (!state) return std::unexpected(state.error());
      return state->maximized ? window->unmaximize() : window->maximize();
    }
    case shell::WindowAction::Fullscreen: {
      // A window without a surface yet counts as not fullscreen and is therefore asked to become
      // so.
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(native));
      const bool full =
          surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (full) {
        gtk_window_unfullscreen(native);
      } else {
        gtk_window_fullscreen(native);
      }
      break;
    }
    // As the title bar's close button would: a page may take the request over.
    case shell::WindowAction::CloseWindow:
      return window->close();
  }
  return {};
}

// Nothing keeps the dialog: any response destroys it, and so does the end of its parent window.
// Empty fields are left unset, which leaves GTK's defaults in place.
shell::Result<> GtkMenus::showAboutImpl(const shell::Label& label, shell::AboutInfo info) {
  const auto window = shownWindow(windows_, label);
  if (!window) return std::unexpected(noWindow(label));
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  if (!info.name.empty()) gtk_about_dialog_set_program_name(about, info.name.c_str());
  if (!info.version.empty()) gtk_about_dialog_set_version(about, info.version.c_str());
  if (!info.comments.empty()) gtk_about_dialog_set_comments(about, info.comments.c_str());
  if (!info.copyright.empty()) gtk_about_dialog_set_copyright(about, info.copyright.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), window->native());
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
  return {};
}

}  // namespace selvaro::platform::gtk

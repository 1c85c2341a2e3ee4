#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace selvaro::platform::gtk {

// Find in the page: a small bar laid over the page's top right corner, never a part of the
// window's layout, so the web view keeps its size and the page sees no resize. Typing searches
// (case-insensitive, wrapping around); Enter and the down arrow go to the next match, Shift+Enter
// and the up arrow to the previous one; Escape or the close button end the search.
class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar (or, when shown, selects its text) and puts the keyboard focus in it.
  void open();
  void close();
  bool isOpen() const;
  void next();
  void previous();

  // What the bar shows, for the tests and for assistive technology alike.
  std::string text() const;
  std::string status() const;

 private:
  static void onSearchChanged(GtkSearchEntry* entry, gpointer self);
  static void onActivate(GtkEntry* entry, gpointer self);
  static gboolean onEntryKey(GtkWidget* entry, GdkEventKey* event, gpointer self);
  static void onStopSearch(GtkSearchEntry* entry, gpointer self);
  static void onClosed(GtkPopover* popover, gpointer self);
  static void onFound(WebKitFindController* finder, guint matches, gpointer self);
  static void onNotFound(WebKitFindController* finder, gpointer self);
  static void onViewAllocated(GtkWidget* view, GdkRectangle* allocation, gpointer self);

  void search();
  void place();
  void showStatus(const std::string& text, bool failed);

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitFindController> finder_;
  GObjectPtr<GtkWidget> popover_;
  // Held too: the window may destroy the popover (and its children) before this bar goes.
  GObjectPtr<GtkWidget> entry_;
  GObjectPtr<GtkWidget> status_;
};

}  // namespace selvaro::platform::gtk

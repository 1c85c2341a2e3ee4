#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/webview.hpp"
#include "shell/window_events.hpp"

namespace selvaro::platform::gtk {

// Files dragged onto a web view from outside the program: reported as window happenings and kept
// from the page, which sees no browser drag events for them and never navigates to a dropped
// file. Drags of the page's own content, and drags that carry no file, stay the page's.
class FileDropTarget {
 public:
  using Report = std::function<void(const shell::WindowEvent&)>;
  FileDropTarget(WebKitWebView* view, shell::MainThread& main, Report report);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  enum class Phase {
    Asking,   // from outside with a URI list; its data is on the way
    Taken,    // carries files: the shell's
    Foreign,  // the page's own content, or no file in it: WebKit's
  };
  struct Drag {
    GObjectPtr<GdkDragContext> context;
    Phase phase = Phase::Foreign;
    std::vector<std::string> paths;
    double x = 0;  // the last position, logical pixels within the web view
    double y = 0;
    bool dropped = false;  // dropped while its data was still on the way
  };

  static gboolean onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                           gpointer self);
  static gboolean onDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                         gpointer self);
  static void onDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                             GtkSelectionData* data, guint info, guint time, gpointer self);
  static void onLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);

  // The drag we follow, if it is this one.
  Drag* tracked(GdkDragContext* context) {
    return drag_ && drag_->context.get() == context ? &*drag_ : nullptr;
  }
  Drag& begin(GtkWidget* widget, GdkDragContext* context, guint time);
  void drop(GdkDragContext* context, guint time);
  // The drag is over without a drop: the page hears of it only if it heard of the drag.
  void leave();
  // Physical pixels, as pages receive them.
  double physical(double logical) const;

  GObjectPtr<WebKitWebView> view_;
  shell::MainThread& main_;
  Report report_;
  shell::LifeToken life_;
  std::optional<Drag> drag_;
  // The drags whose data we asked for: those answers are ours, never WebKit's.
  std::vector<GObjectPtr<GdkDragContext>> asked_;
};

}  // namespace selvaro::platform::gtk

#include "platform/gtk/window/file_drops.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kUriList = "text/uri-list";

bool offers(GdkDragContext* context, const char* type) {
  const GdkAtom wanted = gdk_atom_intern_static_string(type);
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == wanted) return true;
  }
  return false;
}

// The local files of a URI list; other addresses are not files and are left out. So is a file
// whose name is not UTF-8: the page reads paths as text, and any text for it would name another
// file.
std::vector<std::string> filePaths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      if (g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// The files are read where they are: a copy when the source allows one.
GdkDragAction copyOrSuggested(GdkDragContext* context) {
  return (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0
             ? GDK_ACTION_COPY
             : gdk_drag_context_get_suggested_action(context);
}

// Whether GTK is handling a drop right now: it sends the drop target a drag-leave just before
// the drop itself, within the same event.
bool droppingNow() {
  GdkEvent* current = gtk_get_current_event();
  const bool dropping = current != nullptr && current->type == GDK_DROP_START;
  if (current != nullptr) gdk_event_free(current);
  return dropping;
}

}  // namespace

FileDropTarget::FileDropTarget(WebKitWebView* view, shell::MainThread& main, Report report)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), main_(main), report_(std::move(report)) {
  // Run-last signals: these handlers run before WebKit's own and may keep a drag from it.
  g_signal_connect(view, "drag-motion", G_CALLBACK(&FileDropTarget::onMotion), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&FileDropTarget::onDrop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&FileDropTarget::onDataReceived), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&FileDropTarget::onLeave), this);
}

FileDropTarget::~FileDropTarget() {
  life_.end();
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

double FileDropTarget::physical(double logical) const {
  return logical * gtk_widget_get_scale_factor(GTK_WIDGET(view_.get()));
}

FileDropTarget::Drag& FileDropTarget::begin(GtkWidget* widget, GdkDragContext* context,
                                            guint time) {
  // Our own widgets' drags (the page's drag and drop, text) carry a source widget.
  const bool fromOutside = gtk_drag_get_source_widget(context) == nullptr;
  Drag& drag = drag_.emplace(Drag{});
  drag.context = GObjectPtr<GdkDragContext>::ref(context);
  if (!fromOutside || !offers(context, kUriList)) return drag;
  drag.phase = Phase::Asking;
  asked_.push_back(GObjectPtr<GdkDragContext>::ref(context));
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return drag;
}

gboolean FileDropTarget::onMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                  guint time, gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  Drag* known = me->tracked(context);
  Drag& drag = known != nullptr ? *known : me->begin(widget, context, time);
  if (drag.phase == Phase::Foreign) return FALSE;
  drag.x = x;
  drag.y = y;
  if (drag.phase == Phase::Asking) {
    // Not accepted until its data shows files, so the source does not drop it meanwhile.
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  gdk_drag_status(context, copyOrSuggested(context), time);
  me->report_(shell::window_event::DragMoved{me->physical(x), me->physical(y)});
  return TRUE;
}

void FileDropTarget::onDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  const auto asked = std::ranges::find(me->asked_, context, &GObjectPtr<GdkDragContext>::get);
  if (asked == me->asked_.end()) return;  // WebKit's own request
  me->asked_.erase(asked);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Drag* known = me->tracked(context);
  if (known == nullptr || known->phase != Phase::Asking) return;
  Drag& drag = *known;
  drag.paths = filePaths(data);
  if (drag.paths.empty()) {
    // No file in it: the page's, from its next motion on.
    drag.phase = Phase::Foreign;
    if (drag.dropped) {
      gtk_drag_finish(context, FALSE, FALSE, time);
      me->drag_.reset();
    }
    return;
  }
  drag.phase = Phase::Taken;
  me->report_(
      shell::window_event::DragEntered{drag.paths, me->physical(drag.x), me->physical(drag.y)});
  if (drag.dropped) me->drop(context, time);
}

gboolean FileDropTarget::onDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  Drag* drag = me->tracked(context);
  if (drag == nullptr || drag->phase == Phase::Foreign) return FALSE;
  drag->x = x;
  drag->y = y;
  if (drag->phase == Phase::Asking) {
    drag->dropped = true;  // finished once its data has come
  } else {
    me->drop(context, time);
  }
  // Handled: WebKit never sees the drop, so the page neither gets it nor navigates to the file.
  return TRUE;
}

void FileDropTarget::drop(GdkDragContext* context, guint time) {
  std::optional<Drag> drag = std::exchange(drag_, std::nullopt);
  if (!drag) return;
  report_(
      shell::window_event::Dropped{std::move(drag->paths), physical(drag->x), physical(drag->y)});
  gtk_drag_finish(context, TRUE, FALSE, time);
}

void FileDropTarget::onLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* me = static_cast<FileDropTarget*>(self);
  const Drag* drag = me->tracked(context);
  if (drag == nullptr || drag->phase == Phase::Foreign) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (!droppingNow()) return me->leave();
  // The drop follows within this event; if it lands elsewhere, the drag ends here after all.
  // The address identifies the drag safely: while we track it, we hold it.
  me->main_.post([me, life = me->life_, context] {
    if (!life.alive()) return;
    if (const Drag* drag = me->tracked(context); drag != nullptr && !drag->dropped) me->leave();
  });
}

void FileDropTarget::leave() {
  const bool told = drag_ && drag_->phase == Phase::Taken;
  drag_.reset();
  if (told) report_(shell::window_event::DragLeft{});
}

}  // namespace selvaro::platform::gtk

/*
 * Searches the page through WebKit's find controller from a popover laid over the web view. The
 * entry's text drives it: a change starts a search, and the controller answers later through
 * signals that fill the status label. Stepping continues the running search, or starts one if the
 * controller has none. However the popover closes, its "closed" handler ends the search and hands
 * the focus back. The signal handlers hold a plain pointer to the bar, so they have to be
 * disconnected before it goes.
 */
#include "platform/gtk/window/find_bar.hpp"

#include <glib.h>

#include <algorithm>
#include <string>

namespace selvaro::platform::gtk {
namespace {

constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Where the bar stands from the page's right edge, in logical pixels.
constexpr int kRightInset = 180;

GtkWidget* iconButton(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click on a button leaves the keyboard focus in the entry, so the user can go on typing.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      finder_(GObjectPtr<WebKitFindController>::ref(webkit_web_view_get_find_controller(view))) {
  // A popover is drawn above its widget, outside any layout, and follows it if it moves.
  popover_ = GObjectPtr<GtkWidget>::ref(gtk_popover_new(GTK_WIDGET(view)));
  // A modal popover would grab input and close on a click outside it; this way the page can be
  // used while the bar is open.
  gtk_popover_set_modal(GTK_POPOVER(popover_.get()), FALSE);
  gtk_popover_set_position(GTK_POPOVER(popover_.get()), GTK_POS_BOTTOM);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  entry_ = GObjectPtr<GtkWidget>::ref(gtk_search_entry_new());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_.get()), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(entry_.get()), 24);
  status_ = GObjectPtr<GtkWidget>::ref(gtk_label_new(""));
  // Room for ten characters, the length of "No matches" or "25 matches", so the bar keeps its
  // width while common results change.
  gtk_label_set_width_chars(GTK_LABEL(status_.get()), 10);
  GtkWidget* previous = iconButton("go-up-symbolic", "Previous match (Shift+Enter)");
  GtkWidget* next = iconButton("go-down-symbolic", "Next match (Enter)");
  GtkWidget* close = iconButton("window-close-symbolic", "Close (Escape)");
  gtk_box_pack_start(GTK_BOX(row), entry_.get(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), status_.get(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(popover_.get()), row);
  // Shows the contents only; the popover itself stays hidden until open.
  gtk_widget_show_all(row);

  // GTK sends this signal a short delay after the last change, so quick typing does not start a
  // search per letter.
  g_signal_connect(entry_.get(), "search-changed", G_CALLBACK(&FindBar::onSearchChanged), this);
  g_signal_connect(entry_.get(), "activate", G_CALLBACK(&FindBar::onActivate), this);
  g_signal_connect(entry_.get(), "key-press-event", G_CALLBACK(&FindBar::onEntryKey), this);
  g_signal_connect(entry_.get(), "stop-search", G_CALLBACK(&FindBar::onStopSearch), this);
  // The swapped connection passes the bar as the first argument, which is why the lambda takes
  // nothing else.
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* me) { me->previous(); }),
                           this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* me) { me->next(); }), this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* me) { me->close(); }), this);
  g_signal_connect(popover_.get(), "closed", G_CALLBACK(&FindBar::onClosed), this);
  g_signal_connect(finder_.get(), "found-text", G_CALLBACK(&FindBar::onFound), this);
  g_signal_connect(finder_.get(), "failed-to-find-text", G_CALLBACK(&FindBar::onNotFound), this);
  // The popover points at a spot worked out from the view's width, which has to be worked out
  // again when the view is resized.
  g_signal_connect(view, "size-allocate", G_CALLBACK(&FindBar::onViewAllocated), this);
}

// Handlers go first, so destroying the popover cannot call back into a bar that is being torn
// down. The finder and the view may live on, and would otherwise keep calling a deleted object.
FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(finder_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(popover_.get(), this);
  g_signal_handlers_disconnect_by_data(entry_.get(), this);
  gtk_widget_destroy(popover_.get());
}

bool FindBar::isOpen() const {
  return gtk_widget_get_visible(popover_.get()) != FALSE;
}

void FindBar::open() {
  // Placed before it pops up, since the view's width may have changed while the bar was closed and
  // onViewAllocated skips a closed bar.
  place();
  if (!isOpen()) gtk_popover_popup(GTK_POPOVER(popover_.get()));
  gtk_widget_grab_focus(entry_.get());
  // From 0 to -1 is the whole text, so typing replaces the previous search.
  gtk_editable_select_region(GTK_EDITABLE(entry_.get()), 0, -1);
  // Closing ended the search but left the text in the entry, so matches and status have to be
  // fetched anew.
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_.get())) > 0) search();
}

// Only asks the popover to go; the clean-up is in onClosed, so closings that do not pass through
// here get it too.
void FindBar::close() {
  if (isOpen()) gtk_popover_popdown(GTK_POPOVER(popover_.get()));
}

void FindBar::place() {
  // Below the page's top edge, near its right end, clear of a scroll bar.
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(view_.get()), &view);
  // A view 1000 wide gives x = 820; one 150 wide gives 0 instead of -30, which would lie outside
  // the view.
  const GdkRectangle spot{std::max(0, view.width - kRightInset), 0, 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover_.get()), &spot);
}

void FindBar::onViewAllocated(GtkWidget*, GdkRectangle*, gpointer self) {
  auto* me = static_cast<FindBar*>(self);
  if (me->isOpen()) me->place();
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_.get()));
  if (text == nullptr || *text == '\0') {
    // Ends the search and its highlighting. No result signal follows for an empty text, so the
    // status is cleared here by hand.
    webkit_find_controller_search_finish(finder_.get());
    showStatus("", false);
    return;
  }
  // The largest count means no practical limit on matches. The result arrives later, in onFound or
  // onNotFound.
  webkit_find_controller_search(finder_.get(), text, kFindOptions, G_MAXUINT);
}

void FindBar::next() {
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_.get())) == 0) return;
  // A search that the page changed under it starts again rather than stepping from nowhere.
  if (webkit_find_controller_get_search_text(finder_.get()) == nullptr) return search();
  // Steps from the current match of the search the controller already has, without sending the
  // text again.
  webkit_find_controller_search_next(finder_.get());
}

void FindBar::previous() {
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_.get())) == 0) return;
  if (webkit_find_controller_get_search_text(finder_.get()) == nullptr) return search();
  webkit_find_controller_search_previous(finder_.get());
}

std::string FindBar::text() const {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_.get()));
  return text != nullptr ? text : "";
}

std::string FindBar::status() const {
  const char* text = gtk_label_get_text(GTK_LABEL(status_.get()));
  return text != nullptr ? text : "";
}

// The error style goes on the entry, not on the label. Each call either sets or removes it, so a
// success after a failure clears the mark.
void FindBar::showStatus(const std::string& text, bool failed) {
  gtk_label_set_text(GTK_LABEL(status_.get()), text.c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(entry_.get());
  if (failed) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

void FindBar::onSearchChanged(GtkSearchEntry*, gpointer self) {
  static_cast<FindBar*>(self)->search();
}

void FindBar::onActivate(GtkEntry*, gpointer self) {
  static_cast<FindBar*>(self)->next();
}

gboolean FindBar::onEntryKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* me = static_cast<FindBar*>(self);
  // Leaves out lock keys such as Caps Lock and Num Lock; with Num Lock on, Shift+Enter would
  // otherwise not equal the plain shift mask.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (modifiers == GDK_SHIFT_MASK) {
        me->previous();
        return TRUE;
      }
      // Plain Enter is left to the entry, which turns it into "activate" and so reaches next
      // through onActivate. Returning TRUE would swallow it.
      return FALSE;
    case GDK_KEY_Up:
      // With a modifier held, the key stays the entry's. Without one, TRUE keeps GTK from also
      // using the arrow, for instance to move the focus.
      if (modifiers != 0) return FALSE;
      me->previous();
      return TRUE;
    case GDK_KEY_Down:
      if (modifiers != 0) return FALSE;
      me->next();
      return TRUE;
    default:
      return FALSE;
  }
}

// GTK's search entry emits this signal when Escape is pressed in it.
void FindBar::onStopSearch(GtkSearchEntry*, gpointer self) {
  static_cast<FindBar*>(self)->close();
}

void FindBar::onClosed(GtkPopover*, gpointer self) {
  auto* me = static_cast<FindBar*>(self);
  webkit_find_controller_search_finish(me->finder_.get());
  // Also takes the error style off the entry, so the bar does not open again marked as failed. The
  // text stays for the next open.
  me->showStatus("", false);
  // The keys go back to the page.
  gtk_widget_grab_focus(GTK_WIDGET(me->view_.get()));
}

void FindBar::onFound(WebKitFindController*, guint matches, gpointer self) {
  auto* me = static_cast<FindBar*>(self);
  // 1 gives "1 match" and 12 gives "12 matches".
  me->showStatus(matches == 1 ? std::string("1 match") : std::to_string(matches) + " matches",
                 false);
}

// WebKit reports an empty result through this separate signal, which carries no count.
void FindBar::onNotFound(WebKitFindController*, gpointer self) {
  static_cast<FindBar*>(self)->showStatus("No matches", true);
}

}  // namespace selvaro::platform::gtk

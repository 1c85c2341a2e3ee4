/*
 * Decides for each download of a followed web view whether it is saved, cancelled or held until
 * the user answers a question bar. Navigation decisions feed the record of user gestures, a
 * starting download is marked with its page, and admission passes both to the rules for a verdict.
 * Held downloads leave the queue when the bar is answered, a new page commits, the download fails
 * or the view goes. The view owns the shared state through its object data, while signal handlers
 * hold weak pointers. A view has to be followed before its downloads start, and marking comes
 * before admission.
 */
#include "platform/gtk/window/download_prompt.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/window/automatic_downloads.hpp"
#include "platform/gtk/window/download_texts.hpp"
#include "platform/gtk/window/window_chrome.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kPromptKey = "selvaro-download-prompt";
constexpr const char* kBlockedKey = "selvaro-download-blocked";
// The page a download started on, kept on the download (its page number plus one).
constexpr const char* kPageKey = "selvaro-download-page";

class DownloadPrompt;
using WeakPrompt = std::weak_ptr<DownloadPrompt>;

// Each connection owns its own heap-allocated weak pointer; GLib calls this when the connection's
// closure is finalized.
void deleteWeak(gpointer data, GClosure*) {
  delete static_cast<WeakPrompt*>(data);
}

// The mark goes on before the cancel, because cancelling makes WebKit emit "failed", and a handler
// of that signal asks downloadWasBlocked.
void cancelBlocked(WebKitDownload* download) {
  g_object_set_data(G_OBJECT(download), kBlockedKey, GINT_TO_POINTER(1));
  webkit_download_cancel(download);
}

// The downloads of one web view's pages, and the question bar in its window. Kept on the view.
class DownloadPrompt {
 public:
  explicit DownloadPrompt(WebKitWebView* view) : view_(view) {}
  ~DownloadPrompt() {
    // The view is going: nobody can answer for what it held.
    drop(rules_.navigated());
  }
  DownloadPrompt(const DownloadPrompt&) = delete;
  DownloadPrompt& operator=(const DownloadPrompt&) = delete;

  static void follow(WebKitWebView* view) {
    // Following a view twice would connect the handlers twice and replace the prompt along with
    // the downloads it holds.
    if (g_object_get_data(G_OBJECT(view), kPromptKey) != nullptr) return;
    auto prompt = std::make_shared<DownloadPrompt>(view);
    // Handlers connected later, on held downloads and on the bar, make their weak pointers from
    // this one.
    prompt->self_ = prompt;
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(&DownloadPrompt::onDecidePolicy),
                          new WeakPrompt(prompt), &deleteWeak, GConnectFlags{});
    g_signal_connect_data(view, "load-changed", G_CALLBACK(&DownloadPrompt::onLoadChanged),
                          new WeakPrompt(prompt), &deleteWeak, GConnectFlags{});
    // The view's data holds the lasting strong reference, so the prompt ends with the view unless
    // a running handler has locked it for a moment.
    g_object_set_data_full(
        G_OBJECT(view), kPromptKey, new std::shared_ptr<DownloadPrompt>(prompt),
        [](gpointer data) { delete static_cast<std::shared_ptr<DownloadPrompt>*>(data); });
  }

  // Null for a null view as well as for one that is not followed, so callers can pass on a
  // download's view unchecked.
  static DownloadPrompt* of(WebKitWebView* view) {
    auto* held = view != nullptr ? static_cast<std::shared_ptr<DownloadPrompt>*>(
                                       g_object_get_data(G_OBJECT(view), kPromptKey))
                                 : nullptr;
    return held != nullptr ? held->get() : nullptr;
  }

  void admit(WebKitDownload* download, std::function<void(WebKitDownload*)> save) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const Gesture gesture = gestures_.take(uri != nullptr ? uri : "");
    const auto tagged = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(download), kPageKey));
    // Zero means no mark: page 0 is stored as 1 and read back as 1 - 1 = 0. An unmarked download
    // counts for the current page.
    const PageId from = tagged != 0 ? PageId{tagged - 1} : rules_.page();
    const DownloadTicket ticket{++lastTicket_};
    switch (rules_.arrive(ticket, from, gesture)) {
      case DownloadVerdict::Save:
        save(download);
        return;
      case DownloadVerdict::Drop:
        cancelBlocked(download);
        return;
      case DownloadVerdict::Hold:
        break;
    }
    // The reference keeps the download alive while it waits. The last field is the handler's id,
    // filled in just below and needed by take to disconnect it.
    Held held{ticket, GObjectPtr<WebKitDownload>::ref(download), std::move(save), 0};
    // Gone by itself while it waits (the server closed): no longer anything to ask about.
    held.failed =
        g_signal_connect_data(download, "failed", G_CALLBACK(&DownloadPrompt::onHeldFailed),
                              new WeakPrompt(self_), &deleteWeak, GConnectFlags{});
    held_.push_back(std::move(held));
    showBar();
  }

  // The page a download of this view starts on, written on it as it starts.
  void tag(WebKitDownload* download) {
    // Read at the start because the destination is decided later: a download started on page 3
    // carries 4 and still counts for page 3 if page 4 has committed by then.
    g_object_set_data(G_OBJECT(download), kPageKey, GSIZE_TO_POINTER(rules_.page().value + 1));
  }

 private:
  struct Held {
    DownloadTicket ticket;
    GObjectPtr<WebKitDownload> download;
    std::function<void(WebKitDownload*)> save;
    gulong failed;
  };

  // The held downloads of `tickets`, taken out of the queue (their failure no longer concerns us).
  std::vector<Held> take(const std::vector<DownloadTicket>& tickets) {
    std::vector<Held> taken;
    for (const auto ticket : tickets) {
      for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->ticket != ticket) continue;
        // Disconnected before the caller cancels or saves, so a later "failed" does not come back
        // to onHeldFailed for an entry already dealt with.
        g_signal_handler_disconnect(it->download.get(), it->failed);
        taken.push_back(std::move(*it));
        // Erasing invalidates the iterator, so the inner loop has to stop here. A ticket that is
        // not in the queue is passed over.
        held_.erase(it);
        break;
      }
    }
    return taken;
  }

  void drop(const std::vector<DownloadTicket>& tickets) {
    for (auto& held : take(tickets)) cancelBlocked(held.download.get());
    updateBar();
  }

  void answer(gint response) {
    if (response == GTK_RESPONSE_ACCEPT) {
      // The queue and the bar are settled before the save callbacks run, so a callback that leads
      // to another admission finds consistent state and cannot disturb the loop over this local
      // list.
      auto allowed = take(rules_.allow());
      updateBar();
      for (auto& held : allowed) held.save(held.download.get());
    } else {
      // Block, and also the bar closed some other way: nothing of this page is saved unasked.
      drop(rules_.block());
    }
  }

  void showBar() {
    // Built on the first held download and reused afterwards; later questions only show it again.
    if (!bar_) {
      WindowChrome* chrome = WindowChrome::of(GTK_WIDGET(view_));
      // Not in a window of ours: the downloads wait until the page goes.
      if (chrome == nullptr) return;
      GtkWidget* bar =
          gtk_info_bar_new_with_buttons(download_texts::kAllow, GTK_RESPONSE_ACCEPT,
                                        download_texts::kBlock, GTK_RESPONSE_REJECT, nullptr);
      gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
      GtkWidget* label = gtk_label_new(download_texts::kSeveralFiles);
      gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
      // Showing the bar does not show its children, so the label needs its own call.
      gtk_widget_show(label);
      chrome->addBar(bar);  // takes the floating bar
      bar_ = GObjectPtr<GtkWidget>::ref(bar);
      g_signal_connect_data(bar, "response", G_CALLBACK(&DownloadPrompt::onResponse),
                            new WeakPrompt(self_), &deleteWeak, GConnectFlags{});
    }
    gtk_widget_show(bar_.get());
  }

  // Hides only, and goes by whether the rules still have a question open, not by the length of the
  // queue.
  void updateBar() {
    if (bar_ && !rules_.asking()) gtk_widget_hide(bar_.get());
  }

  static void onResponse(GtkInfoBar*, gint response, gpointer data) {
    // The lock keeps the prompt alive for the whole answer, and gives null once it has gone.
    if (const auto me = static_cast<WeakPrompt*>(data)->lock()) me->answer(response);
  }

  static void onHeldFailed(WebKitDownload* download, GError*, gpointer data) {
    const auto me = static_cast<WeakPrompt*>(data)->lock();
    if (!me) return;
    for (const auto& held : me->held_) {
      if (held.download.get() != download) continue;
      // Copied first, because take erases the entry that the loop variable refers to. For the same
      // reason the handler returns without continuing the loop.
      const auto ticket = held.ticket;
      me->rules_.forget(ticket);
      (void)me->take({ticket});
      me->updateBar();
      return;
    }
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    // Only these two types carry a navigation action; a response decision cannot be cast to one
    // below.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    const auto me = static_cast<WeakPrompt*>(data)->lock();
    if (!me) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Recorded under the request's address, the key that admit uses when it looks up the gesture
    // for a download.
    me->gestures_.navigation(
        uri != nullptr ? uri : "",
        webkit_navigation_action_is_user_gesture(action) ? Gesture::User : Gesture::None);
    // Only watched: whoever decides navigations still does.
    return FALSE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Until the commit the old page is still the current one, so its held downloads keep waiting
    // even though a new load has begun.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const auto me = static_cast<WeakPrompt*>(data)->lock();
    if (!me) return;
    me->gestures_.clear();
    me->drop(me->rules_.navigated());
  }

  // A plain pointer: a reference here would form a cycle with the view's data and keep both alive.
  WebKitWebView* view_;  // owns this prompt
  std::weak_ptr<DownloadPrompt> self_;
  AutomaticDownloads rules_;
  RecentGestures gestures_;
  std::vector<Held> held_;
  std::uint64_t lastTicket_ = 0;
  GObjectPtr<GtkWidget> bar_;
};

}  // namespace

void followDownloads(WebKitWebView* view) {
  DownloadPrompt::follow(view);
}

void noteDownloadStarted(WebKitDownload* download) {
  if (auto* prompt = DownloadPrompt::of(webkit_download_get_web_view(download))) {
    prompt->tag(download);
  }
}

void admitDownload(WebKitDownload* download, std::function<void(WebKitDownload*)> save) {
  auto* prompt = DownloadPrompt::of(webkit_download_get_web_view(download));
  if (prompt == nullptr) {
    // Without a prompt there are no rules to ask, so the callback runs before this function
    // returns.
    save(download);
    return;
  }
  prompt->admit(download, std::move(save));
}

// True only for cancellations made through cancelBlocked; a download cancelled elsewhere, for
// example because its file could not be claimed, reads as false.
bool downloadWasBlocked(WebKitDownload* download) {
  return g_object_get_data(G_OBJECT(download), kBlockedKey) != nullptr;
}

}  // namespace selvaro::platform::gtk

#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/pages/everyday_rules.hpp"
#include "platform/gtk/pages/own_pages.hpp"

namespace selvaro::platform::gtk {

// Keeps a web view usable when its page cannot be shown: a main-frame load that fails for want
// of a network or server shows the program's offline page, which tries the address again by
// itself (backing off to a minute, and at once when the network comes back); a web content
// process that dies is reloaded, until it has died three times within a minute, when the
// program's crashed-page page asks the user instead. The offline page speaks for the platform's
// server only when the address has `platformOrigin`. Only the program shows those pages: a
// navigation of the view (or a new window it asks for) to their scheme that the program did not
// start itself is refused. Lives on the main thread with its view.
class PageRecovery {
 public:
  PageRecovery(WebKitWebView* view, std::string platformOrigin);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

 private:
  enum class Showing { PageOfPlatform, Offline, Crashed };

  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                               GError* error, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer self);
  static void onNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  void showOffline(const std::string& address, LoadProblem problem);
  // Loads the own page `page`, the one navigation to the scheme the view lets pass.
  void showOwnPage(const std::string& page);
  // Writes the first refused way into the own pages of the current document on standard error.
  void noteRefusal(std::string_view target);
  void scheduleRetry();
  void retryNow();
  void cancelRetry();

  GObjectPtr<WebKitWebView> view_;
  std::string platformOrigin_;
  GNetworkMonitor* monitor_ = nullptr;  // the process's default monitor, never released
  Showing showing_ = Showing::PageOfPlatform;
  // The address the user was going to while an own page stands in for it.
  std::optional<std::string> target_;
  int failedTries_ = 0;
  // A refused navigation was written on standard error for this document: a page that keeps
  // trying does not fill the log.
  bool refusalNoted_ = false;
  guint retryTimer_ = 0;
  CrashHistory crashes_;
};

}  // namespace selvaro::platform::gtk

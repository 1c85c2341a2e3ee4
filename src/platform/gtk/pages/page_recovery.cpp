#include "platform/gtk/pages/page_recovery.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "shell/log.hpp"

namespace selvaro::platform::gtk {
namespace {

// Loads that did not fail for want of a network or server: stopped by the user or the program,
// turned into a download, refused by policy, or for an address the engine cannot load at all.
bool isLoadFailure(const GError* error) {
  if (error == nullptr) return false;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code != WEBKIT_NETWORK_ERROR_CANCELLED &&
           error->code != WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL &&
           error->code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
  }
  return error->domain != WEBKIT_POLICY_ERROR && error->domain != WEBKIT_DOWNLOAD_ERROR &&
         error->domain != WEBKIT_PLUGIN_ERROR;
}

LoadProblem problemOf(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadProblem::NotFound;
  if (error->domain == G_TLS_ERROR) return LoadProblem::Insecure;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadProblem::Refused;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadProblem::NotFound;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadProblem::Unreachable;
      case G_IO_ERROR_TIMED_OUT:
        return LoadProblem::TimedOut;
      default:
        break;
    }
  }
  return LoadProblem::Other;
}

}  // namespace

PageRecovery::PageRecovery(WebKitWebView* view, std::string platformOrigin)
    : view_(GObjectPtr<WebKitWebView>::ref(view)),
      platformOrigin_(std::move(platformOrigin)),
      monitor_(g_network_monitor_get_default()) {
  g_signal_connect(view, "load-failed", G_CALLBACK(&PageRecovery::onLoadFailed), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&PageRecovery::onLoadChanged), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageRecovery::onTerminated), this);
  // Before the popups' own handlers, which the window connects after this.
  g_signal_connect(view, "decide-policy", G_CALLBACK(&PageRecovery::onDecidePolicy), this);
  g_signal_connect(view, "create", G_CALLBACK(&PageRecovery::onCreate), this);
  if (monitor_ != nullptr) {
    g_signal_connect(monitor_, "network-changed", G_CALLBACK(&PageRecovery::onNetworkChanged),
                     this);
  }
}

PageRecovery::~PageRecovery() {
  cancelRetry();
  if (monitor_ != nullptr) g_signal_handlers_disconnect_by_data(monitor_, this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

gboolean PageRecovery::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                    gpointer self) {
  auto* me = static_cast<PageRecovery*>(self);
  const std::string address = uri != nullptr ? uri : "";
  // The engine's own handling stays for everything that is not a lost connection, and for the
  // program's own pages, which cannot fail that way.
  if (!isLoadFailure(error) || isOwnPage(address)) return FALSE;
  me->target_ = address;
  if (me->showing_ == Showing::Offline) {
    // A try from the offline page failed: it stays, and the next try waits longer.
    ++me->failedTries_;
  } else {
    shell::log::line("cannot load " + address + ": " + error->message +
                     "; showing the offline page");
    me->showOffline(address, problemOf(error));
  }
  me->scheduleRetry();
  return TRUE;
}

void PageRecovery::showOffline(const std::string& address, LoadProblem problem) {
  failedTries_ = 0;
  showOwnPage(ownPageAddress(OwnPage::Offline, address, problem, siteOf(address, platformOrigin_)));
}

void PageRecovery::showOwnPage(const std::string& page) {
  OwnPageGate::of(view_.get()).arm(page);
  webkit_web_view_load_uri(view_.get(), page.c_str());
}

gboolean PageRecovery::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  // A new window is never the program's: it shows its own pages only in place of a page.
  const bool admitted = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
                            ? OwnPageGate::of(view).admits(target)
                            : !isOwnPagesScheme(target);
  if (admitted) return FALSE;
  webkit_policy_decision_ignore(decision);
  static_cast<PageRecovery*>(self)->noteRefusal(target);
  return TRUE;
}

GtkWidget* PageRecovery::onCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                  gpointer self) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  if (!isOwnPagesScheme(target)) return nullptr;
  // The engine asks for the window before it goes anywhere (and would leave it empty): no
  // handler after this one makes one.
  g_signal_stop_emission_by_name(view, "create");
  static_cast<PageRecovery*>(self)->noteRefusal(target);
  return nullptr;
}

void PageRecovery::noteRefusal(std::string_view target) {
  if (std::exchange(refusalNoted_, true)) return;
  constexpr std::size_t kShown = 160;
  shell::log::line("refused a page's way to the program's own page " +
                   std::string(target.substr(0, kShown)) + (target.size() > kShown ? "..." : ""));
}

void PageRecovery::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* me = static_cast<PageRecovery*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view now = uri != nullptr ? uri : "";
  me->refusalNoted_ = false;
  // Whatever the program armed and did not show has no business passing later.
  if (!isOwnPagesScheme(now)) OwnPageGate::of(view).disarm();
  if (isOwnPage(now, OwnPage::Offline)) {
    me->showing_ = Showing::Offline;
    return;
  }
  me->cancelRetry();
  if (isOwnPage(now, OwnPage::Crashed)) {
    me->showing_ = Showing::Crashed;
    return;
  }
  // Any other document, the platform's or one the user went to: nothing stands in any more.
  me->showing_ = Showing::PageOfPlatform;
  me->target_.reset();
  me->failedTries_ = 0;
}

void PageRecovery::scheduleRetry() {
  cancelRetry();
  const auto delay = retryDelay(failedTries_);
  retryTimer_ = g_timeout_add_seconds(
      static_cast<guint>(delay.count()),
      [](gpointer self) -> gboolean {
        auto* me = static_cast<PageRecovery*>(self);
        me->retryTimer_ = 0;
        me->retryNow();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageRecovery::cancelRetry() {
  if (retryTimer_ != 0) g_source_remove(std::exchange(retryTimer_, 0));
}

void PageRecovery::retryNow() {
  if (showing_ != Showing::Offline || !target_) return;
  cancelRetry();
  // Navigated by the offline page itself, replacing it, so it never stays in the history.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "address", "s", target_->c_str());
  webkit_web_view_call_async_javascript_function(view_.get(), "location.replace(address);", -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void PageRecovery::onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* me = static_cast<PageRecovery*>(self);
  if (!available || me->showing_ != Showing::Offline) return;
  // Another network: what failed before may work now, so the back-off starts over.
  me->failedTries_ = 0;
  me->retryNow();
}

void PageRecovery::onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                gpointer self) {
  // Ended on the program's own request: nothing went wrong.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* me = static_cast<PageRecovery*>(self);
  const char* what =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  const char* uri = webkit_web_view_get_uri(view);
  const std::string current = uri != nullptr ? uri : "";
  if (me->crashes_.recordAndMayReload(CrashHistory::Clock::now())) {
    shell::log::line(std::string("the page's web process ") + what + "; reloading " + current);
    // An own page that stood in goes on standing in: the program reloads it itself.
    if (isOwnPagesScheme(current)) OwnPageGate::of(view).arm(current);
    webkit_web_view_reload(view);
    return;
  }
  // An own page stands in for the address the user was going to; otherwise it is the page.
  const std::string address =
      me->showing_ != Showing::PageOfPlatform && me->target_ ? *me->target_ : current;
  me->cancelRetry();
  me->target_ = address;
  shell::log::line(std::string("the page's web process ") + what +
                   " for the third time within a minute; not reloading " + address +
                   " until the user asks");
  me->showOwnPage(ownPageAddress(OwnPage::Crashed, address, LoadProblem::Other));
}

}  // namespace selvaro::platform::gtk

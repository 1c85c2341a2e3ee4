/*
 * Sorts downloads into saved, dropped and held for an answer, and remembers which navigations a
 * user gesture began. Tickets that arrive() holds leave through allow(), block() or navigated(),
 * which hand the caller the whole queue and empty it, or singly through forget().
 */
#include "platform/gtk/window/automatic_downloads.hpp"

#include <algorithm>
#include <utility>

namespace selvaro::platform::gtk {

DownloadVerdict AutomaticDownloads::arrive(DownloadTicket download, PageId from, Gesture gesture) {
  if (gesture == Gesture::User) return DownloadVerdict::Save;
  // Its page is gone: nobody is left to ask.
  if (from != page()) return DownloadVerdict::Drop;
  if (answer_ == Answer::Allowed) return DownloadVerdict::Save;
  if (answer_ == Answer::Blocked) return DownloadVerdict::Drop;
  // With no answer yet, a page's first automatic download is saved; later ones are held until
  // kMaxHeld are waiting.
  if (++automatic_ == 1) return DownloadVerdict::Save;
  if (held_.size() == kMaxHeld) return DownloadVerdict::Drop;
  held_.push_back(download);
  return DownloadVerdict::Hold;
}

std::vector<DownloadTicket> AutomaticDownloads::allow() {
  answer_ = Answer::Allowed;
  return std::exchange(held_, {});
}

std::vector<DownloadTicket> AutomaticDownloads::block() {
  answer_ = Answer::Blocked;
  return std::exchange(held_, {});
}

std::vector<DownloadTicket> AutomaticDownloads::navigated() {
  ++page_;
  automatic_ = 0;
  answer_ = Answer::None;
  return std::exchange(held_, {});
}

void AutomaticDownloads::forget(DownloadTicket download) {
  std::erase(held_, download);
}

void RecentGestures::navigation(std::string_view uri, Gesture gesture) {
  if (gesture != Gesture::User || uri.empty()) return;
  if (uris_.size() == kKept) uris_.pop_front();
  uris_.emplace_back(uri);
}

// A match is used up, so a URI recorded once answers User once.
Gesture RecentGestures::take(std::string_view uri) {
  const auto found = std::ranges::find(uris_, uri);
  if (found == uris_.end()) return Gesture::None;
  uris_.erase(found);
  return Gesture::User;
}

}  // namespace selvaro::platform::gtk

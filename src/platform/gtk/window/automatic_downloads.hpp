#pragma once

// Which downloads a page may start without the user's say: plain rules, kept apart from WebKit
// so they can be tested on their own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro::platform::gtk {

// One download, as the rules below know it.
struct DownloadTicket {
  std::uint64_t value = 0;
  friend bool operator==(DownloadTicket, DownloadTicket) = default;
};

// One page of a web view: its top document and everything in it, until the next main-frame
// navigation commits.
struct PageId {
  std::uint64_t value = 0;
  friend bool operator==(PageId, PageId) = default;
};

// Whether the user's own input (a click, a key) started a download.
enum class Gesture { None, User };

enum class DownloadVerdict {
  Save,  // saved now
  Hold,  // waits for the user's answer
  Drop,  // cancelled, nothing saved
};

// A page may start one download by itself; a further one waits until the user allows or blocks
// that page's downloads, and the answer holds for the page's later ones. Downloads the user
// started always go through. A new page starts over, and what the old one held is dropped.
class AutomaticDownloads {
 public:
  // Held downloads of one page at most: each keeps its connection and the engine's download;
  // beyond them a page's own downloads are dropped unasked.
  static constexpr std::size_t kMaxHeld = 64;

  PageId page() const { return PageId{page_}; }
  // What to do with a download that `from` started now.
  DownloadVerdict arrive(DownloadTicket download, PageId from, Gesture gesture);
  // Whether the user is to be asked: some download of the page is held.
  bool asking() const { return !held_.empty(); }
  // The user allowed the page's downloads: the held ones, to save now.
  std::vector<DownloadTicket> allow();
  // The user blocked them: the held ones, to drop.
  std::vector<DownloadTicket> block();
  // A new page committed: the held ones of the page before, to drop.
  std::vector<DownloadTicket> navigated();
  // A held download ended by itself (the server went away).
  void forget(DownloadTicket download);

 private:
  enum class Answer { None, Allowed, Blocked };

  std::uint64_t page_ = 0;
  int automatic_ = 0;
  Answer answer_ = Answer::None;
  std::vector<DownloadTicket> held_;
};

// The addresses the user's own input asked the web view to load, each used once: a download
// carries no gesture of its own, so it is matched by its address with the navigation that
// started it. Bounded: the oldest go first.
class RecentGestures {
 public:
  static constexpr std::size_t kKept = 32;

  void navigation(std::string_view uri, Gesture gesture);
  // Whether a navigation the user started asked for `uri`; that navigation is then used up.
  Gesture take(std::string_view uri);
  void clear() { uris_.clear(); }

 private:
  std::deque<std::string> uris_;
};

}  // namespace selvaro::platform::gtk

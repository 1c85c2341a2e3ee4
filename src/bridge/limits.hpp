#pragma once

#include <chrono>
#include <cstddef>

#include "shell/pace.hpp"

// What one page may make the host read, hold or queue: each far above any real use of the
// invoicing application, each answered with a clear error when reached. docs/security.md keeps
// the table.
namespace selvaro::bridge::limits {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// One custom-protocol request body, and one host-channel text.
inline constexpr std::size_t kBodyBytes = 64 * kMiB;
inline constexpr std::size_t kMessageBytes = 64 * kMiB;
// Request bodies of one web view being read at once.
inline constexpr std::size_t kBodyBytesReading = 256 * kMiB;
// Nesting of arrays and objects in page JSON, checked while it is read: nothing recursive
// (copies, dumps, comparisons) ever meets a deeper value.
inline constexpr std::size_t kJsonDepth = 128;
// Calls of one web view received and not yet answered, and their input bytes.
inline constexpr std::size_t kCallsInFlight = 1024;
inline constexpr std::size_t kBytesInFlight = 256 * kMiB;
// Channel data waiting for one web view's pages to fetch it.
inline constexpr std::size_t kChannelDataBytes = 256 * kMiB;
// Event listeners, and resources (images, menus, tray icons), of one web view.
inline constexpr std::size_t kListeners = 10'000;
inline constexpr std::size_t kResources = 10'000;
// A kind of call whose every one reaches the desktop as something the user sees: a web view may
// make `burst` of them at once, then one more per `refill` (shell/pace.hpp).
using shell::Pace;
// Desktop notifications shown for one web view: a page that notifies in a loop would bury the
// user's notification list.
inline constexpr Pace kNotifications{.burst = 10, .refill = std::chrono::seconds(1)};
// Addresses one web view hands to the desktop's opener (browser tabs, mail drafts): one click
// opens one link, and a script calling `open` in a loop would open a window per call.
inline constexpr Pace kOpens{.burst = 5, .refill = std::chrono::seconds(1)};
// Tray icons of one web view alive at once: each is an item on the desktop's panel.
inline constexpr std::size_t kTrayIcons = 4;
// Page input up to this size is read on the main thread when no call of the web view waits
// before it; larger input is read on the bridge's reader thread.
inline constexpr std::size_t kInlineReadBytes = 64 * 1024;

}  // namespace selvaro::bridge::limits

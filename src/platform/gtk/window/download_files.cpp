/*
 * Turns a name suggested from outside into an empty file that holds a place for a download. The
 * suggestion is first reduced to a plain file name that fits the folder, then numbered variants
 * are tried until one can be created. The same byte limit, worked out once per reservation, goes
 * to both the cleaning and the numbering, so a number added later shortens the stem again.
 */
#include "platform/gtk/window/download_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace selvaro::platform::gtk {
namespace {

constexpr std::size_t kNameMax = 255;
constexpr int kMaxAlternatives = 10000;
// An extension longer than this is no file type but part of the name.
constexpr std::size_t kMaxExtension = 32;

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // `text[end]` is the first byte cut off; while it continues a character, the cut moves back to
  // that character's start. "aé" is three bytes, so a limit of 2 gives "a".
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Where the extension starts, or npos: the last dot, unless it leads the name (".bashrc").
std::size_t extensionAt(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::size_t downloadNameLimit(const std::filesystem::path& folder) {
  // A result of -1 means an error or no fixed limit; both fall back to 255, which leaves 244 after
  // the 11-byte suffix.
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t names = limit > 0 ? static_cast<std::size_t>(limit) : kNameMax;
  return names - std::min(names, kEngineTemporarySuffix.size());
}

std::string safeDownloadName(std::string_view suggested, std::size_t maxBytes) {
  const auto slash = suggested.find_last_of('/');
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty() || name == "." || name == "..") return "download";
  if (name.size() > maxBytes) {
    // Keep the extension, which says what the file is; shorten the rest.
    const auto at = extensionAt(name);
    std::string extension =
        at != std::string::npos && name.size() - at < kMaxExtension ? name.substr(at) : "";
    // An extension that would fill the whole limit is given up, which also keeps the unsigned
    // subtraction below from wrapping.
    if (extension.size() >= maxBytes) extension.clear();
    const std::string_view stem = at != std::string::npos && !extension.empty()
                                      ? std::string_view(name).substr(0, at)
                                      : std::string_view(name);
    name = std::string(cutUtf8(stem, maxBytes - extension.size())) + extension;
  }
  return name;
}

std::string numberedName(std::string_view name, int n, std::size_t maxBytes) {
  if (n == 0) return std::string(name);
  const std::string suffix = " (" + std::to_string(n) + ")";
  const auto at = extensionAt(name);
  std::string_view stem = at == std::string_view::npos ? name : name.substr(0, at);
  // With a limit of 12, "invoice.pdf" and 1 need 8 bytes for " (1)" and ".pdf", so the stem keeps
  // 4: "invo (1).pdf".
  const std::string_view extension =
      at == std::string_view::npos ? std::string_view() : name.substr(at);
  // A numbered name stays a valid file name.
  stem = cutUtf8(stem, maxBytes - std::min(maxBytes, suffix.size() + extension.size()));
  return std::string(stem) + suffix + std::string(extension);
}

shell::Result<std::filesystem::path> reserveDownloadFile(const std::filesystem::path& folder,
                                                         std::string_view suggested) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return shell::fail("cannot create " + folder.string() + ": " + ec.message());
  // Asked only once the folder exists, since the limit is read from its path.
  const std::size_t limit = downloadNameLimit(folder);
  const std::string name = safeDownloadName(suggested, limit);
  for (int n = 0; n < kMaxAlternatives; ++n) {
    auto path = folder / numberedName(name, n, limit);
    // `O_EXCL` makes the check and the creation one step, so another process cannot take the name
    // in between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another number; other errors end the search at once.
    if (errno != EEXIST) {
      return shell::fail("cannot create " + path.string() + ": " +
                         std::generic_category().message(errno));
    }
  }
  return shell::fail("no free name for " + name + " in " + folder.string());
}

}  // namespace selvaro::platform::gtk

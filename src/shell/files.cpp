/*
 * Reads a whole regular file into memory under a size limit. The path is opened first and judged
 * by its descriptor, then read in chunks until read returns 0. Each refusal or system error
 * becomes a text that names the path.
 */
#include "shell/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/errors.hpp"

namespace selvaro::shell {
namespace {

std::string systemError(const std::string& path, int code) {
  return "cannot read " + path + ": " + std::generic_category().message(code) + " (os error " +
         std::to_string(code) + ")";
}

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // Non-blocking, so opening a named pipe without a writer returns at once instead of waiting.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return fail(systemError(path, errno));
  struct stat info {};
  // Asking the descriptor, not the path, describes the very file that was opened, even if the path
  // is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0) return fail(systemError(path, errno));
  if (!S_ISREG(info.st_mode)) return fail(errors::notARegularFile(path));
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return fail(errors::fileTooLarge(path, maxBytes));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[65536];
  while (true) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemError(path, errno));
    }
    // Checked again because st_size is only the size at fstat: a file that grows during the read
    // still cannot pass maxBytes.
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      return fail(errors::fileTooLarge(path, maxBytes));
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace selvaro::shell

/*
 * Turns rejected calls into paced, escaped log lines; the pace and the text are settled under the
 * mutex, and the write follows once it is released.
 */
#include "bridge/mismatch_log.hpp"

#include <cstdio>

#include "shell/log.hpp"

namespace selvaro::bridge {

std::string escapedForLog(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline becomes \x0A, four characters plus the terminator, hence code[5]. The unsigned
    // cast keeps bytes from 0x80 up from turning negative and passing as control bytes.
    if (byte < 0x20 || byte >= 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

void KeyMismatchLog::report(std::string_view received, Clock::time_point now) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    const auto unsaid = lines_.admit(now);
    if (!unsaid) return;
    line = "invoke key mismatch, call dropped; received a key of " +
           std::to_string(received.size()) + " bytes beginning \"" +
           escapedForLog(received.substr(0, kShownBytes)) + "\"";
    if (*unsaid > 0) line += " (and " + std::to_string(*unsaid) + " more since, unsaid)";
  }
  shell::log::line(line);
}

}  // namespace selvaro::bridge

/*
 * Drives a Python helper process line by line: a number is written to it, and the matching
 * "changed" line read back confirms that it took effect.
 */
#include "e2e/window_commands/settings_portal.hpp"

namespace selvaro::testing {

std::unique_ptr<SettingsPortal> SettingsPortal::start(const std::vector<std::string>& arguments) {
  auto peer = PythonPeer::start("e2e/window_commands/settings_portal.py", arguments);
  if (!peer) return nullptr;
  return std::unique_ptr<SettingsPortal>(new SettingsPortal(std::move(peer)));
}

bool SettingsPortal::change(int scheme) {
  return peer_->send(std::to_string(scheme)) && waitForLine("changed " + std::to_string(scheme));
}

}  // namespace selvaro::testing

#pragma once

// A desktop for logic tests: records every call, completes each one at once on the calling
// thread, and fails the kinds of call it is told to fail.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/desktop.hpp"

namespace selvaro::testing {

class FakeDesktop final : public shell::Desktop {
 public:
  enum class Call { Spawn, OpenUri, ShowFolder, Notify };

  // Every later call of that kind records itself and then fails with `error`.
  void fail(Call kind, shell::DesktopError error) { failures[kind] = std::move(error); }

  std::optional<std::string> environment(std::string_view name) const override {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  }
  void spawnDetached(std::vector<std::string> argv, shell::DesktopDone done) override {
    spawned.push_back(std::move(argv));
    complete(Call::Spawn, done);
  }
  void openUri(std::string uri, shell::DesktopDone done) override {
    opened.push_back(std::move(uri));
    complete(Call::OpenUri, done);
  }
  void showFolder(std::string path, shell::DesktopDone done) override {
    shownFolders.push_back(std::move(path));
    complete(Call::ShowFolder, done);
  }
  void notify(shell::DesktopNotification notification, shell::DesktopDone done) override {
    notifications.push_back(std::move(notification));
    complete(Call::Notify, done);
  }
  std::string homeFolder() const override { return "/home/test"; }
  std::string downloadFolder() const override { return download; }
  std::string dataHome() const override { return "/home/test/.local/share"; }
  std::string cacheHome() const override { return "/home/test/.cache"; }
  shell::Result<> randomBytes(std::span<std::byte> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::byte(i);
    return {};
  }

  std::map<std::string, std::string> env;
  std::string download = "/home/test/Downloads";
  std::map<Call, shell::DesktopError> failures;
  std::vector<std::vector<std::string>> spawned;
  std::vector<std::string> opened;
  std::vector<std::string> shownFolders;
  std::vector<shell::DesktopNotification> notifications;

 private:
  void complete(Call kind, const shell::DesktopDone& done) const {
    if (!done) return;
    const auto failure = failures.find(kind);
    if (failure == failures.end()) {
      done(shell::DesktopResult{});
    } else {
      done(std::unexpected(failure->second));
    }
  }
};

}  // namespace selvaro::testing

/*
 * Answers desktop queries from public fields that a test can edit, and turns each request into an
 * entry of a public vector. The four Impl overrides take one path: store the argument, then let
 * complete() look up the call's kind in failures and hand the callback success or the stored
 * error. Nothing is deferred, so the outcome is known when the override returns.
 */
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

#include "fakes/inline_main_thread.hpp"
#include "shell/desktop.hpp"

namespace selvaro::testing {

class FakeDesktop final : public shell::Desktop {
 public:
  // The key of failures: each Impl override passes its own kind to complete(), so one kind can
  // fail while the others succeed.
  enum class Call { Spawn, OpenUri, ShowFolder, Notify };

  explicit FakeDesktop(shell::MainThread& main = inlineMainThread()) : shell::Desktop(main) {}

  // Every later call of that kind records itself and then fails with `error`.
  void fail(Call kind, shell::DesktopError error) { failures[kind] = std::move(error); }

  // Reads only env, not the process environment. A name set to "" gives an empty string, while a
  // name that was not set gives nullopt.
  std::optional<std::string> environment(std::string_view name) const override {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  }
  std::string homeFolder() const override { return "/home/test"; }
  // Independent of folders: changing download leaves the Downloads entry there as it was, so a
  // test that moves the folder sets both.
  std::string downloadFolder() const override { return download; }
  std::string dataHome() const override { return "/home/test/.local/share"; }
  std::string cacheHome() const override { return "/home/test/.cache"; }
  shell::KnownFolderResult knownFolder(shell::KnownFolder folder) const override {
    const auto found = folders.find(folder);
    // Two kinds of absence: a missing key gives NotSetUp, while a stored error, such as that of
    // ProgramResources, is returned as it stands.
    if (found == folders.end()) return std::unexpected(shell::FolderAbsence::NotSetUp);
    return found->second;
  }
  shell::Result<> randomBytes(std::span<std::byte> out) override {
    // Predictable bytes that count up from 0 and wrap after 255: 16 bytes give 0 to 15, and index
    // 256 gives 0 again. Each call starts over, so equal sizes get equal bytes.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::byte(i);
    return {};
  }

  std::map<std::string, std::string> env;
  std::string download = "/home/test/Downloads";
  // A Linux desktop of the user "test"; a folder missing here is not set up.
  std::map<shell::KnownFolder, shell::KnownFolderResult> folders{
      {shell::KnownFolder::Music, "/home/test/Music"},
      {shell::KnownFolder::Cache, "/home/test/.cache"},
      {shell::KnownFolder::Config, "/home/test/.config"},
      {shell::KnownFolder::Data, "/home/test/.local/share"},
      {shell::KnownFolder::LocalData, "/home/test/.local/share"},
      {shell::KnownFolder::Documents, "/home/test/Documents"},
      {shell::KnownFolder::Downloads, "/home/test/Downloads"},
      {shell::KnownFolder::Pictures, "/home/test/Pictures"},
      {shell::KnownFolder::PublicShare, "/home/test/Public"},
      {shell::KnownFolder::Videos, "/home/test/Videos"},
      {shell::KnownFolder::ProgramResources,
       std::unexpected(shell::FolderAbsence::NotOnThisPlatform)},
      {shell::KnownFolder::Temp, "/tmp"},
      {shell::KnownFolder::State, "/home/test/.local/state"},
      {shell::KnownFolder::Desktop, "/home/test/Desktop"},
      {shell::KnownFolder::Executables, "/home/test/.local/bin"},
      {shell::KnownFolder::Fonts, "/home/test/.local/share/fonts"},
      {shell::KnownFolder::Home, "/home/test"},
      {shell::KnownFolder::Runtime, "/run/user/1000"},
      {shell::KnownFolder::Templates, "/home/test/Templates"},
  };
  // An entry is not used up by a failing call; it applies until the test erases it.
  std::map<Call, shell::DesktopError> failures;
  std::vector<std::vector<std::string>> spawned;
  std::vector<std::string> opened;
  std::vector<std::string> shownFolders;
  std::vector<shell::DesktopNotification> notifications;

 protected:
  void spawnDetachedImpl(std::vector<std::string> argv, shell::DesktopDone done) override {
    // Stored before complete() runs, so a call that fails is recorded too, and the callback
    // already finds its entry.
    spawned.push_back(std::move(argv));
    complete(Call::Spawn, done);
  }
  void openUriImpl(std::string uri, shell::DesktopDone done) override {
    opened.push_back(std::move(uri));
    complete(Call::OpenUri, done);
  }
  void showFolderImpl(std::string path, shell::DesktopDone done) override {
    shownFolders.push_back(std::move(path));
    complete(Call::ShowFolder, done);
  }
  void notifyImpl(shell::DesktopNotification notification, shell::DesktopDone done) override {
    notifications.push_back(std::move(notification));
    complete(Call::Notify, done);
  }

 private:
  void complete(Call kind, const shell::DesktopDone& done) const {
    // Without a callback the call stays recorded, but a configured failure has nobody to reach.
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

#pragma once

// A window for logic tests: its native state is plain fields that the operations change and the
// queries read, as strictly as a real window: show only shows, unminimize only restores, hiding
// or minimizing takes the focus away, and a hidden or minimized window cannot take it.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/recording_webview.hpp"
#include "shell/errors.hpp"
#include "shell/window.hpp"

namespace selvaro::testing {

class FakeWindow final : public shell::Window {
 public:
  FakeWindow(shell::Label label, shell::MainThread& main)
      : shell::Window(label, main),
        view(label.value, main, "https://app.selvaro.be/login?desktop=1") {}
  shell::WebView& webview() override { return view; }

  // Every operation asked of the window and every script handed to its page, in order, in a log
  // the test shares with its other fakes.
  void logCallsTo(std::vector<std::string>& log) {
    calls = &log;
    view.calls = &log;
  }

  RecordingWebView view;
  shell::WindowState current{.visible = true, .focused = true};
  shell::WindowFlags allows;
  shell::WindowGeometry placement;
  shell::MonitorLayout display;
  shell::LogicalPoint pointer;
  shell::ActivationToken focusedWith;  // what the last setFocus brought
  std::string titleText = "Selvaro - Belgian Invoicing";
  std::set<std::string> failing;  // operations that fail and change nothing
  bool gone = false;              // every operation fails, as on a destroyed native window
  bool hiddenAtExit = false;
  bool destroyed = false;
  std::vector<std::string>* journal = nullptr;  // the exit's order across fakes: "hide <label>"
  std::vector<std::string>* calls = nullptr;

 protected:
  shell::Result<> showImpl() override {
    return change("show", [this] { current.visible = true; });
  }
  shell::Result<> hideImpl() override {
    return change("hide", [this] {
      current.visible = false;
      current.focused = false;
      hiddenAtExit = true;
      if (journal) journal->push_back("hide " + label().value);
    });
  }
  shell::Result<> minimizeImpl() override {
    return change("minimize", [this] {
      current.minimized = true;
      current.focused = false;
    });
  }
  shell::Result<> unminimizeImpl() override {
    return change("unminimize", [this] { current.minimized = false; });
  }
  shell::Result<> maximizeImpl() override {
    return change("maximize", [this] { current.maximized = true; });
  }
  shell::Result<> unmaximizeImpl() override {
    return change("unmaximize", [this] { current.maximized = false; });
  }
  shell::Result<> setFocusImpl(shell::ActivationToken activation) override {
    if (!current.visible || current.minimized) {
      if (calls) calls->push_back("setFocus");
      return shell::fail("a hidden or minimized window cannot take the focus");
    }
    return change("setFocus", [&] {
      current.focused = true;
      focusedWith = std::move(activation);
    });
  }
  shell::Result<> closeImpl() override {
    return change("close", [] {});
  }
  shell::Result<> destroyImpl() override {
    return change("destroy", [this] { destroyed = true; });
  }
  shell::Result<> setTitleImpl(std::string title) override {
    return change("setTitle", [&] { titleText = std::move(title); });
  }
  shell::Result<std::string> titleImpl() const override { return read(titleText); }
  shell::Result<shell::WindowState> stateImpl() const override { return read(current); }
  shell::Result<shell::WindowFlags> flagsImpl() const override { return read(allows); }
  shell::Result<shell::WindowGeometry> geometryImpl() const override { return read(placement); }
  shell::Result<shell::MonitorLayout> monitorsImpl() const override { return read(display); }
  shell::Result<shell::LogicalPoint> cursorPositionImpl() const override { return read(pointer); }

 private:
  template <class F>
  shell::Result<> change(const std::string& name, F apply) {
    if (calls) calls->push_back(name);
    if (gone) return shell::fail(shell::errors::kWindowGone);
    if (failing.contains(name)) return shell::fail(name + " failed");
    apply();
    return {};
  }
  template <class T>
  shell::Result<T> read(const T& value) const {
    if (gone) return shell::fail(shell::errors::kWindowGone);
    return value;
  }
};

}  // namespace selvaro::testing

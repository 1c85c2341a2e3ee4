#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/window/gtk_window.hpp"
#include "shell/event_loop.hpp"
#include "shell/window.hpp"

namespace selvaro::platform::gtk {

class GtkWindows final : public shell::Windows {
 public:
  // `downloadFolder` says where the web views save downloads; asked as each window is made.
  // `pageLinkFolder` holds the program's web-process extension, when it was found.
  GtkWindows(shell::EventLoop& loop, std::function<std::string()> downloadFolder,
             std::optional<std::string> pageLinkFolder)
      : shell::Windows(loop),
        loop_(loop),
        downloadFolder_(std::move(downloadFolder)),
        pageLinkFolder_(std::move(pageLinkFolder)) {}
  ~GtkWindows() override;

 protected:
  shell::Result<std::shared_ptr<shell::Window>> createImpl(
      shell::WindowCreateOptions options) override;
  void destroyAllImpl() override;
  std::shared_ptr<shell::Window> findImpl(const shell::Label& label) const override;
  std::vector<std::shared_ptr<shell::Window>> allImpl() const override;

 private:
  void onDestroyed(const shell::Label& label);

  shell::EventLoop& loop_;
  std::function<std::string()> downloadFolder_;
  std::optional<std::string> pageLinkFolder_;
  std::map<shell::Label, std::shared_ptr<GtkShellWindow>> windows_;
};

}  // namespace selvaro::platform::gtk

/*
 * Makes tray icons that hold nothing but the id from their spec, and keeps a shared reference to
 * each until removeAll clears the list; an icon its caller still holds outlives that.
 */
#include "platform/gtk/sni_tray.hpp"

namespace selvaro::platform::gtk {
namespace {
class Icon final : public shell::TrayIcon {
 public:
  explicit Icon(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }

 private:
  std::string id_;
};
}  // namespace

SniTray::SniTray(shell::MainThread& main) : main_(main) {}
SniTray::~SniTray() = default;

shell::Result<std::shared_ptr<shell::TrayIcon>> SniTray::build(shell::TrayIconSpec spec) {
  auto icon = std::make_shared<Icon>(spec.id);
  icons_.push_back(icon);
  return std::shared_ptr<shell::TrayIcon>(icon);
}

void SniTray::removeAll() { icons_.clear(); }

}  // namespace selvaro::platform::gtk

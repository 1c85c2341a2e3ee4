#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/command_context.hpp"
#include "bridge/resources.hpp"
#include "shell/menus.hpp"

namespace selvaro::modules {

// What a page can build: a menu holds items; a submenu is an item that holds items too.
enum class MenuKind { Menu, Normal, Check, Icon, Submenu, Predefined };

// The standard entries a page can ask for by name. The last five mean something on macOS only
// and are not shown on Linux.
enum class Predefined {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  CloseWindow,
  Quit,
  About,
  Hide,
  HideOthers,
  ShowAll,
  Services,
  BringAllToFront,
};

// How deep menus may nest, a menu being level 1: far beyond any usable menu, and it bounds
// every walk through a menu tree.
inline constexpr std::size_t kMaxMenuLevels = 16;

std::string_view kindName(MenuKind kind);
std::optional<MenuKind> kindFromName(std::string_view name);
std::optional<Predefined> predefinedFromName(std::string_view name);
// The names pages may use, for error texts.
std::string predefinedNames();
std::string defaultLabel(Predefined item, const shell::AboutInfo& about);

// Called when a menu it watches, or anything inside it, has changed. A menu holds its watches
// weakly: whoever shows the menu keeps the watch alive exactly as long as it shows it.
using MenuWatch = std::shared_ptr<const std::function<void()>>;

// A menu or menu item a page built: a resource of the page's session. An item sits in at most
// one menu (added to another, it moves there, as a DOM node does), so a menu is a tree and
// never contains itself. Thread contract: main thread only.
class MenuNode final : public bridge::PageResource, public std::enable_shared_from_this<MenuNode> {
 public:
  explicit MenuNode(MenuKind kind, Predefined predefined = Predefined::Separator)
      : kind_(kind), predefined_(predefined) {}

  MenuKind kind() const { return kind_; }
  bool isContainer() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }
  // Meaningful for predefined items only.
  Predefined predefined() const { return predefined_; }
  bool isSeparator() const {
    return kind_ == MenuKind::Predefined && predefined_ == Predefined::Separator;
  }
  // "the check item with rid 7", for error texts.
  std::string describe() const;

  // Set once, when the node joins its session's resources.
  void bind(bridge::ResourceId rid, std::string id) {
    rid_ = rid;
    id_ = std::move(id);
  }
  bridge::ResourceId rid() const { return rid_; }
  const std::string& id() const { return id_; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool checked() const { return checked_; }
  void setChecked(bool checked);
  const std::optional<shell::Accelerator>& accelerator() const { return accelerator_; }
  void setAccelerator(std::optional<shell::Accelerator> accelerator);
  const std::optional<shell::Image>& icon() const { return icon_; }
  void setIcon(std::optional<shell::Image> icon);
  const shell::AboutInfo& about() const { return about_; }
  void setAbout(shell::AboutInfo about) { about_ = std::move(about); }
  // Where the page hears about choices of this item (or of any item inside this menu).
  const std::optional<bridge::Channel>& handler() const { return handler_; }
  void setHandler(std::optional<bridge::Channel> handler) { handler_ = std::move(handler); }

  const std::vector<std::shared_ptr<MenuNode>>& items() const { return items_; }
  // Why `item` cannot join this menu, or nothing when it can.
  std::optional<std::string> refusal(const MenuNode& item) const;
  // Every item must have passed refusal(); position <= items().size(). Items held by another
  // menu leave it.
  void insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& added);
  // False when `item` is not directly in this menu.
  bool remove(const MenuNode& item);
  // nullptr when position is past the end.
  std::shared_ptr<MenuNode> removeAt(std::size_t position);
  // Depth first, this node excluded.
  std::shared_ptr<MenuNode> find(std::string_view id) const;
  // Whether `node` sits somewhere inside this menu.
  bool contains(const MenuNode& node) const;
  // Levels from this node down to its deepest item (1 for an item), and from the outermost
  // menu holding it down to this node (1 for a menu nothing holds).
  std::size_t height() const;
  std::size_t depth() const;

  void watch(const MenuWatch& watch) { watches_.push_back(watch); }

 private:
  void changed();

  MenuKind kind_;
  Predefined predefined_;
  bridge::ResourceId rid_ = 0;
  std::string id_;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<shell::Accelerator> accelerator_;
  std::optional<shell::Image> icon_;
  shell::AboutInfo about_;
  std::optional<bridge::Channel> handler_;
  std::vector<std::shared_ptr<MenuNode>> items_;
  std::weak_ptr<MenuNode> parent_;  // the menu that holds this node, if any
  std::vector<std::weak_ptr<const std::function<void()>>> watches_;
};

// The menu as a facility shows it. Entry ids are the items' rids, so a choice finds its item
// again even when the page gave two items the same id.
shell::Menu renderMenu(const MenuNode& menu);

// The page's view of a node: {rid, id, kind}.
bridge::Json reference(const MenuNode& node);

// What a choice reaches beyond the page's channels: the window's standard actions (the platform's
// menus, which outlive every menu) and the program's own menu handlers (quit, show, hide).
struct MenuReach {
  shell::Menus* menus = nullptr;
  shell::MenuChoiceHandler program;
};

// What choosing an entry of `menu` does: a check item flips, the item and each menu around it
// up to `menu` tell their channels {id} (with `checked` for check items), a predefined item acts
// on `window`, and the id goes to the program's menu handlers (quit, show, hide). A choice of an
// entry the menu no longer holds does nothing. Main thread.
void deliverChoice(const std::shared_ptr<MenuNode>& menu, const shell::MenuEvent& event,
                   const MenuReach& reach, const shell::Label& window);

// A handler for a facility showing `menu` in `window`; it keeps the menu alive.
shell::MenuChoiceHandler choiceHandler(std::shared_ptr<MenuNode> menu, MenuReach reach,
                                       shell::Label window);

}  // namespace selvaro::modules

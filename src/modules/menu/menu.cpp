/*
 * Registers the commands through which a page builds menus, edits them and shows them. The
 * handlers share a shape: argument readers turn a rid into a node, a guard checks that its kind
 * fits, then the node is read or changed and the call is answered. Edits go through the node's own
 * methods, which notify its watches, so no editing command refreshes a shown bar itself. For a
 * window's bar, the session holds a WindowMenu, the WindowMenu holds the bar, and WindowMenus
 * remembers which one belongs to which window so that the next one can replace it.
 */
#include "modules/menu/menu.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/menu/arguments.hpp"
#include "modules/menu/model.hpp"

namespace selvaro::modules {
namespace {

using bridge::CommandContext;
using bridge::Invocation;
using bridge::Json;
using bridge::Optional;
using bridge::Required;
using Node = std::shared_ptr<MenuNode>;

// A page's menu shown as a window's menu bar; the bar goes with it. A resource of the session
// that set it, so it also goes when that page's web view goes.
// The session holds it from before the bar is made, so that a bar is never shown for a menu
// the session could not hold.
class WindowMenu final : public bridge::PageResource,
                         public std::enable_shared_from_this<WindowMenu> {
 public:
  explicit WindowMenu(Node menu) : menu_(std::move(menu)) {}
  ~WindowMenu() override {
    // bar_ is still null when setting the window's menu failed before follow() was reached; then
    // there is nothing to take down.
    if (bar_) bar_->remove();
  }

  // Takes the bar, and re-renders it whenever the menu changes, for as long as this object
  // lives.
  void follow(std::shared_ptr<shell::MenuBar> bar) {
    // The bar has to be in place before the watch is registered, because the callback uses bar_
    // without checking it. Calling this needs an object already owned by a shared_ptr, or
    // weak_from_this() would be empty and updates would do nothing.
    bar_ = std::move(bar);
    // The callback captures a weak pointer: this object owns the callback through watch_, so a
    // strong one would be a cycle and the destructor, which removes the bar, would not run.
    watch_ = std::make_shared<const std::function<void()>>([weak = weak_from_this()] {
      if (const auto self = weak.lock()) (void)self->bar_->update(renderMenu(*self->menu_));
    });
    menu_->watch(watch_);
  }

 private:
  Node menu_;
  std::shared_ptr<shell::MenuBar> bar_;
  // The owning reference to the callback. The menu keeps a weak one, so dropping this is what ends
  // the updates; there is no call to unregister.
  MenuWatch watch_;
};

// Which session's menu each window shows, so that a new one replaces it. Main thread only.
class WindowMenus {
 public:
  // Takes down the bar recorded for the window by closing its resource in the session that set it,
  // which may be another session than the caller's. A window with no record is left as it is.
  void release(const shell::Label& window) {
    const auto found = shown_.find(window);
    if (found == shown_.end()) return;
    // Copies, not references: the entry they come from is erased on the next line, before the
    // resource is closed.
    const auto [session, rid] = found->second;
    shown_.erase(found);
    // If the session is gone there is nothing left to close, since its resources went with it.
    if (const auto owner = session.lock()) owner->resources().close(rid);
  }
  // Overwrites whatever the window had, without closing it, so release() has to come first or the
  // earlier rid is forgotten while its session still holds it.
  void record(const shell::Label& window, const std::shared_ptr<bridge::Session>& session,
              bridge::ResourceId rid) {
    shown_[window] = {session, rid};
  }

 private:
  // The session is held weakly so that an entry here does not keep a closed page's session, and
  // with it the bar, alive.
  std::map<shell::Label, std::pair<std::weak_ptr<bridge::Session>, bridge::ResourceId>> shown_;
};

// Like the guards below, this answers the call itself when it returns false. The caller must then
// return without answering, and must not have answered before.
bool isContainer(const Node& node, const Invocation& call) {
  if (node->isContainer()) return true;
  call.rejectMessage(node->describe() + " is not a menu or a submenu");
  return false;
}

// Submenus and predefined items other than separators pass, as both are shown with a label; a
// top-level menu has none.
bool hasText(const Node& node, const Invocation& call) {
  if (node->kind() != MenuKind::Menu && !node->isSeparator()) return true;
  call.rejectMessage(node->describe() + " has no text");
  return false;
}

bool hasEnabled(const Node& node, const Invocation& call) {
  if (node->kind() != MenuKind::Menu && !node->isSeparator()) return true;
  call.rejectMessage(node->describe() + " cannot be enabled or disabled");
  return false;
}

bool isCheck(const Node& node, const Invocation& call) {
  if (node->kind() == MenuKind::Check) return true;
  call.rejectMessage(node->describe() + " is not a check item");
  return false;
}

// Narrower than hasText(): submenus and predefined items are turned away too, matching
// renderItem(), which copies an accelerator for these three kinds only.
bool hasAccelerator(const Node& node, const Invocation& call) {
  const auto kind = node->kind();
  if (kind == MenuKind::Normal || kind == MenuKind::Check || kind == MenuKind::Icon) return true;
  call.rejectMessage(node->describe() + " has no accelerator");
  return false;
}

bool isIcon(const Node& node, const Invocation& call) {
  if (node->kind() == MenuKind::Icon) return true;
  call.rejectMessage(node->describe() + " is not an icon item");
  return false;
}

// Answers the reference of a node just made, or why it could not be.
void answerMade(const Invocation& call, const shell::Result<Node>& made) {
  if (!made) return call.rejectMessage(made.error().message);
  call.resolve(reference(**made));
}

// Shared by append, prepend and insert. The checks run from cheap to costly and all come before
// the menu is touched, so a rejected call leaves its items as they were.
void insertEntries(CommandContext& context, const Invocation& call, const Node& menu,
                   std::vector<ItemEntry> entries, std::optional<std::size_t> position) {
  if (!isContainer(menu, call)) return;
  // No position means the end. With 3 items, positions 0 to 3 are accepted, 3 being the same as
  // appending, and 4 is rejected.
  const std::size_t at = position.value_or(menu->items().size());
  if (at > menu->items().size()) {
    return call.rejectMessage("position " + std::to_string(at) + " is past the end of " +
                              menu->describe() + ", which holds " +
                              std::to_string(menu->items().size()) + " items");
  }
  // Asked before createEntries(), so that no node is made for a request that is going to be
  // refused. This is also where the precondition of MenuNode::insert() is met.
  if (auto why = refusal(*menu, entries)) return call.rejectMessage(std::move(*why));
  auto nodes = createEntries(std::move(entries), context.session());
  if (!nodes) return call.rejectMessage(std::move(nodes.error().message));
  menu->insert(at, *nodes);
  call.resolve(nullptr);
}

// The window a command acts on: the one named in the call, or else the one the call came from.
shell::Label windowOf(const CommandContext& context, const std::optional<std::string>& window) {
  return window ? shell::Label{*window} : context.windowLabel();
}

// An entry that describes a new item: `existing` is null and `created` holds the description.
// Nothing joins the session until createItem() is given the finished tree.
ItemEntry predefinedEntry(Predefined which, shell::AboutInfo about = {}) {
  auto item = std::make_shared<NewItem>();
  item->kind = MenuKind::Predefined;
  item->options.item = which;
  item->options.about = std::move(about);
  return ItemEntry{.existing = nullptr, .created = std::move(item)};
}

ItemEntry submenuEntry(std::string text, std::vector<ItemEntry> items) {
  auto item = std::make_shared<NewItem>();
  item->kind = MenuKind::Submenu;
  item->options.text = std::move(text);
  item->options.items = std::move(items);
  return ItemEntry{.existing = nullptr, .created = std::move(item)};
}

// The usual menu bar of a desktop program, wired to the standard actions.
NewItem defaultMenu(const shell::AboutInfo& about) {
  NewItem menu;
  menu.kind = MenuKind::Menu;
  menu.options.items = {
      submenuEntry("File",
                   {predefinedEntry(Predefined::CloseWindow), predefinedEntry(Predefined::Quit)}),
      submenuEntry(
          "Edit", {predefinedEntry(Predefined::Undo), predefinedEntry(Predefined::Redo),
                   predefinedEntry(Predefined::Separator), predefinedEntry(Predefined::Cut),
                   predefinedEntry(Predefined::Copy), predefinedEntry(Predefined::Paste),
                   predefinedEntry(Predefined::Separator), predefinedEntry(Predefined::SelectAll)}),
      submenuEntry("View", {predefinedEntry(Predefined::Fullscreen)}),
      submenuEntry(
          "Window",
          {predefinedEntry(Predefined::Minimize), predefinedEntry(Predefined::Maximize),
           predefinedEntry(Predefined::Separator), predefinedEntry(Predefined::CloseWindow)}),
      submenuEntry("Help", {predefinedEntry(Predefined::About, about)}),
  };
  return menu;
}

// Commands that make nodes and change what a menu holds. The readers after each handler are in the
// same order as its parameters after the call; changing one means changing the other.
void addItemCommands(bridge::Module& module, const shell::AboutInfo& about) {
  module
      .sync(
          "new",
          [](CommandContext& context, Invocation& call, NewItem item) {
            if (auto why = refusal(item)) return call.rejectMessage(std::move(*why));
            // The description is moved from here, so it must have been checked before this line.
            answerMade(call, createItem(std::move(item), context.session()));
          },
          NewItemReader{})
      .sync(
          "append",
          [](CommandContext& context, Invocation& call, Node menu, ItemEntries items) {
            insertEntries(context, call, menu, std::move(items.entries), std::nullopt);
          },
          Required<Node>{"rid"}, Required<ItemEntries>{"items"})
      .sync(
          "prepend",
          [](CommandContext& context, Invocation& call, Node menu, ItemEntries items) {
            insertEntries(context, call, menu, std::move(items.entries), 0);
          },
          Required<Node>{"rid"}, Required<ItemEntries>{"items"})
      .sync(
          "insert",
          [](CommandContext& context, Invocation& call, Node menu, ItemEntries items,
             std::size_t position) {
            insertEntries(context, call, menu, std::move(items.entries), position);
          },
          Required<Node>{"rid"}, Required<ItemEntries>{"items"}, Required<std::size_t>{"position"})
      .sync(
          "remove",
          [](CommandContext&, Invocation& call, Node menu, Node item) {
            if (!isContainer(menu, call)) return;
            // Looks at direct items only. An item inside a submenu is removed by naming that
            // submenu as the menu.
            if (!menu->remove(*item)) {
              return call.rejectMessage(item->describe() + " is not in " + menu->describe());
            }
            call.resolve(nullptr);
          },
          Required<Node>{"rid"}, Required<Node>{"item"})
      .sync(
          "remove_at",
          [](CommandContext&, Invocation& call, Node menu, std::size_t position) {
            if (!isContainer(menu, call)) return;
            // A position past the end is answered with null rather than rejected. Otherwise the
            // page gets the reference of the removed item, which it can still add to another menu.
            const auto removed = menu->removeAt(position);
            call.resolve(removed ? reference(*removed) : Json());
          },
          Required<Node>{"rid"}, Required<std::size_t>{"position"})
      .sync(
          "items",
          [](CommandContext&, Invocation& call, Node menu) {
            if (!isContainer(menu, call)) return;
            Json items = Json::array();
            for (const auto& item : menu->items()) items.push_back(reference(*item));
            call.resolve(items);
          },
          Required<Node>{"rid"})
      .sync(
          "get",
          [](CommandContext&, Invocation& call, Node menu, std::string id) {
            if (!isContainer(menu, call)) return;
            // Searches nested submenus as well, and returns the first match when ids repeat. No
            // match is answered with null.
            const auto found = menu->find(id);
            call.resolve(found ? reference(*found) : Json());
          },
          Required<Node>{"rid"}, Required<std::string>{"id"})
      .sync("create_default", [about](CommandContext& context, Invocation& call) {
        // Each call builds a new tree with its own rids, so editing one default menu does not
        // affect another.
        answerMade(call, createItem(defaultMenu(about), context.session()));
      });
}

// Commands that read or set one property of an item. The guard comes first in each, so a property
// is not stored on a kind that would not show it. The setters notify watches, so a bar showing the
// item follows.
void addPropertyCommands(bridge::Module& module) {
  module
      .sync(
          "text",
          [](CommandContext&, Invocation& call, Node item) {
            if (hasText(item, call)) call.resolve(item->text());
          },
          Required<Node>{"rid"})
      .sync(
          "set_text",
          [](CommandContext&, Invocation& call, Node item, std::string text) {
            if (!hasText(item, call)) return;
            item->setText(std::move(text));
            call.resolve(nullptr);
          },
          Required<Node>{"rid"}, Required<std::string>{"text"})
      .sync(
          "is_enabled",
          [](CommandContext&, Invocation& call, Node item) {
            if (hasEnabled(item, call)) call.resolve(item->enabled());
          },
          Required<Node>{"rid"})
      .sync(
          "set_enabled",
          [](CommandContext&, Invocation& call, Node item, bool enabled) {
            if (!hasEnabled(item, call)) return;
            item->setEnabled(enabled);
            call.resolve(nullptr);
          },
          Required<Node>{"rid"}, Required<bool>{"enabled"})
      .sync(
          "is_checked",
          [](CommandContext&, Invocation& call, Node item) {
            if (isCheck(item, call)) call.resolve(item->checked());
          },
          Required<Node>{"rid"})
      .sync(
          "set_checked",
          [](CommandContext&, Invocation& call, Node item, bool checked) {
            if (!isCheck(item, call)) return;
            item->setChecked(checked);
            call.resolve(nullptr);
          },
          Required<Node>{"rid"}, Required<bool>{"checked"})
      .sync(
          "set_accelerator",
          [](CommandContext&, Invocation& call, Node item,
             std::optional<shell::Accelerator> accelerator) {
            if (!hasAccelerator(item, call)) return;
            // Leaving the argument out clears the accelerator, as the setter receives an empty
            // optional.
            item->setAccelerator(std::move(accelerator));
            call.resolve(nullptr);
          },
          Required<Node>{"rid"}, Optional<shell::Accelerator>{"accelerator"})
      .sync(
          "set_icon",
          [](CommandContext&, Invocation& call, Node item, std::optional<shell::Image> icon) {
            if (!isIcon(item, call)) return;
            // As with the accelerator, no icon given means the present one is taken away.
            item->setIcon(std::move(icon));
            call.resolve(nullptr);
          },
          Required<Node>{"rid"}, Optional<shell::Image>{"icon"});
}

void addShowingCommands(bridge::Module& module, const MenuReach& reach) {
  // Shared with the set_as_window_menu handler, which keeps it alive as long as the module's
  // command exists. One record serves all sessions, so a page can replace a bar another page set.
  auto windowMenus = std::make_shared<WindowMenus>();
  module
      .sync(
          "popup",
          [reach](CommandContext& context, Invocation& call, Node menu,
                  std::optional<std::string> window, std::optional<shell::MenuPosition> at) {
            if (!isContainer(menu, call)) return;
            const auto label = windowOf(context, window);
            // The popup gets a rendering made now and no watch, so later changes to the menu do
            // not reach it. The handler still works on the live tree: choosing an entry removed in
            // the meantime does nothing.
            auto shown =
                reach.menus->popup(label, renderMenu(*menu), at, choiceHandler(menu, reach, label));
            if (!shown) return call.rejectMessage(std::move(shown.error().message));
            call.resolve(nullptr);
          },
          Required<Node>{"rid"}, Optional<std::string>{"window"},
          Optional<shell::MenuPosition>{"at"})
      .sync(
          "set_as_window_menu",
          [reach, windowMenus](CommandContext& context, Invocation& call, std::optional<Node> menu,
                               std::optional<std::string> window) {
            if (menu && !isContainer(*menu, call)) return;
            const auto label = windowOf(context, window);
            // The old bar goes before the new one is set, so its removal cannot come after the new
            // bar is in place. It also goes when the same menu is set again.
            windowMenus->release(label);
            // No menu given means just taking the window's bar away, which release() has done.
            if (!menu) return call.resolve(nullptr);
            // Made without a bar at first. It must come from make_shared, since follow() relies on
            // weak_from_this().
            auto shown = std::make_shared<WindowMenu>(*menu);
            auto rid = context.session().resources().add(shown);
            if (!rid) return call.rejectMessage(std::move(rid.error().message));
            auto bar = reach.menus->setWindowMenu(label, renderMenu(**menu),
                                                  choiceHandler(*menu, reach, label));
            if (!bar) {
              // Undoes the add() above: without a bar the resource would stay in the session with
              // nothing to show.
              context.session().resources().close(*rid);
              return call.rejectMessage(std::move(bar.error().message));
            }
            // The bar already shows the present state from the rendering passed above, so
            // following only has to deal with later changes.
            shown->follow(std::move(*bar));
            // Recorded last, so that an entry stands for a bar that was really set. The rid is
            // kept with its session because release() may later be called on behalf of another
            // page.
            windowMenus->record(label, context.sharedSession(), *rid);
            call.resolve(nullptr);
          },
          Optional<Node>{"rid"}, Optional<std::string>{"window"});

  // Meaningful on macOS only: checked like everywhere, then nothing to do.
  for (const char* command :
       {"set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    // One handler body serves the three names: a node that is not a container is rejected, and
    // anything else, no menu included, is answered with null.
    module.sync(
        command,
        [](CommandContext&, Invocation& call, std::optional<Node> menu) {
          if (menu && !isContainer(*menu, call)) return;
          call.resolve(nullptr);
        },
        Optional<Node>{"rid"});
  }
}

}  // namespace

// Each helper adds its commands to the same module. `reach` and `about` are copied into the
// handlers that need them, so the caller's objects may go, but the menus that reach.menus points
// to must outlive the module.
bridge::Module menuModule(MenuReach reach, shell::AboutInfo about) {
  bridge::Module module("menu");
  addItemCommands(module, about);
  addPropertyCommands(module);
  addShowingCommands(module, reach);
  return module;
}

}  // namespace selvaro::modules

/*
 * Holds the menu tree, turns it into what the platform shows, and acts on the choices made in it.
 * Each node owns its items and points weakly to the menu around it; edits keep both directions in
 * step and then call changed(), which climbs to the outermost menu and runs the live watches on
 * the way. renderMenu() copies the tree into shell items keyed by rid. A choice comes back with
 * such a key, and deliverChoice() finds the path to its node, flips a check item, tells the
 * channels along the path and passes the choice on to the window or the program.
 */
#include "modules/menu/model.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace selvaro::modules {
namespace {

struct KindName {
  MenuKind kind;
  std::string_view name;
};
// Read in both directions, by kindName() and kindFromName(), so a new kind needs a row here to be
// written to pages and accepted from them.
constexpr std::array<KindName, 6> kKinds{{{MenuKind::Menu, "menu"},
                                          {MenuKind::Normal, "normal"},
                                          {MenuKind::Check, "check"},
                                          {MenuKind::Icon, "icon"},
                                          {MenuKind::Submenu, "submenu"},
                                          {MenuKind::Predefined, "predefined"}}};

// `name` is what a page writes to ask for the entry; `label` is the text it gets by default.
struct PredefinedName {
  Predefined item;
  std::string_view name;
  std::string_view label;
};
// The size must match the number of rows: a larger one would compile and leave a blank row at the
// end, which predefinedNames() would list as an empty name.
constexpr std::array<PredefinedName, 18> kPredefined{{
    {Predefined::Separator, "separator", ""},
    {Predefined::Copy, "copy", "Copy"},
    {Predefined::Cut, "cut", "Cut"},
    {Predefined::Paste, "paste", "Paste"},
    {Predefined::SelectAll, "selectAll", "Select All"},
    {Predefined::Undo, "undo", "Undo"},
    {Predefined::Redo, "redo", "Redo"},
    {Predefined::Minimize, "minimize", "Minimize"},
    {Predefined::Maximize, "maximize", "Maximize"},
    {Predefined::Fullscreen, "fullscreen", "Toggle Full Screen"},
    {Predefined::CloseWindow, "closeWindow", "Close Window"},
    {Predefined::Quit, "quit", "Quit"},
    {Predefined::About, "about", "About"},
    {Predefined::Hide, "hide", "Hide"},
    {Predefined::HideOthers, "hideOthers", "Hide Others"},
    {Predefined::ShowAll, "showAll", "Show All"},
    {Predefined::Services, "services", "Services"},
    {Predefined::BringAllToFront, "bringAllToFront", "Bring All to Front"},
}};

// Relies on the order of the enum, where Hide and what follows it are the macOS entries. A new
// entry that Linux should show has to be declared before Hide.
bool macOnly(Predefined item) {
  return item >= Predefined::Hide;
}

// The entries carried out by the window itself. Empty for the rest: About and Quit are handled by
// name in deliverChoice(), and a separator or a macOS entry has no action.
std::optional<shell::WindowAction> windowAction(Predefined item) {
  switch (item) {
    case Predefined::Copy:
      return shell::WindowAction::Copy;
    case Predefined::Cut:
      return shell::WindowAction::Cut;
    case Predefined::Paste:
      return shell::WindowAction::Paste;
    case Predefined::SelectAll:
      return shell::WindowAction::SelectAll;
    case Predefined::Undo:
      return shell::WindowAction::Undo;
    case Predefined::Redo:
      return shell::WindowAction::Redo;
    case Predefined::Minimize:
      return shell::WindowAction::Minimize;
    case Predefined::Maximize:
      return shell::WindowAction::Maximize;
    case Predefined::Fullscreen:
      return shell::WindowAction::Fullscreen;
    case Predefined::CloseWindow:
      return shell::WindowAction::CloseWindow;
    default:
      return std::nullopt;
  }
}

// One node as a shell item, or empty when it must not appear. Submenus recurse through
// renderMenu(), so the depth of the calls is the depth of the tree.
std::optional<shell::MenuItem> renderItem(const MenuNode& node) {
  shell::MenuItem item;
  // The rid, not the page's id, because pathTo() compares against it when a choice comes back.
  // Both sides must write it the same way.
  item.id = std::to_string(node.rid());
  item.label = node.text();
  item.enabled = node.enabled();
  switch (node.kind()) {
    case MenuKind::Menu:
      return std::nullopt;  // never an item; refusal() keeps it out
    case MenuKind::Check:
      item.kind = shell::MenuItemKind::Check;
      item.checked = node.checked();
      item.accelerator = node.accelerator();
      break;
    case MenuKind::Icon:
      // Icon and normal items leave `kind` at the shell's default; what sets an icon item apart is
      // the icon.
      item.icon = node.icon();
      item.accelerator = node.accelerator();
      break;
    case MenuKind::Normal:
      item.accelerator = node.accelerator();
      break;
    case MenuKind::Submenu:
      item.kind = shell::MenuItemKind::Submenu;
      item.items = renderMenu(node).items;
      break;
    case MenuKind::Predefined:
      // Checked before anything is shown, so a macOS entry stays in the tree and counts in its
      // positions but is missing from the rendering. Positions in the two can therefore differ.
      if (macOnly(node.predefined())) return std::nullopt;
      if (node.isSeparator()) item.kind = shell::MenuItemKind::Separator;
      break;
  }
  return item;
}

// The nodes from `from` down to the entry rendered as `key`, or empty.
bool pathTo(const std::shared_ptr<MenuNode>& from, std::string_view key,
            std::vector<std::shared_ptr<MenuNode>>& path) {
  // The node is pushed before its items are tried and popped again if none leads to the key. With
  // menu 3 holding submenu 5 and that holding item 8, the key "8" leaves 3, 5, 8 in the path.
  path.push_back(from);
  if (std::to_string(from->rid()) == key) return true;
  for (const auto& item : from->items()) {
    if (pathTo(item, key, path)) return true;
  }
  path.pop_back();
  return false;
}

}  // namespace

std::string_view kindName(MenuKind kind) {
  for (const auto& entry : kKinds) {
    if (entry.kind == kind) return entry.name;
  }
  return "item";
}

// Matches exactly, case included: "check" is found and "Check" is not.
std::optional<MenuKind> kindFromName(std::string_view name) {
  for (const auto& entry : kKinds) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

std::optional<Predefined> predefinedFromName(std::string_view name) {
  for (const auto& entry : kPredefined) {
    if (entry.name == name) return entry.item;
  }
  return std::nullopt;
}

std::string predefinedNames() {
  std::string names;
  for (const auto& entry : kPredefined) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

// About takes the program's name when there is one: the name "Notes" gives "About Notes", an empty
// name plain "About". A separator's label is empty.
std::string defaultLabel(Predefined item, const shell::AboutInfo& about) {
  if (item == Predefined::About && !about.name.empty()) return "About " + about.name;
  for (const auto& entry : kPredefined) {
    if (entry.item == item) return std::string(entry.label);
  }
  return {};
}

std::string MenuNode::describe() const {
  std::string what;
  switch (kind_) {
    case MenuKind::Menu:
      what = "menu";
      break;
    case MenuKind::Submenu:
      what = "submenu";
      break;
    case MenuKind::Predefined:
      what = isSeparator() ? "separator" : "predefined item";
      break;
    default:
      what = std::string(kindName(kind_)) + " item";
      break;
  }
  return "the " + what + " with rid " + std::to_string(rid_);
}

void MenuNode::setText(std::string text) {
  text_ = std::move(text);
  changed();
}

void MenuNode::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void MenuNode::setChecked(bool checked) {
  checked_ = checked;
  changed();
}

void MenuNode::setAccelerator(std::optional<shell::Accelerator> accelerator) {
  accelerator_ = std::move(accelerator);
  changed();
}

void MenuNode::setIcon(std::optional<shell::Image> icon) {
  icon_ = std::move(icon);
  changed();
}

// The checks are on identity, not on ids, so two items with equal ids can share a menu. An item
// held by a different menu is accepted, because insert() moves it.
std::optional<std::string> MenuNode::refusal(const MenuNode& item) const {
  if (item.kind() == MenuKind::Menu) {
    return item.describe() + " cannot be an item of a menu; use a submenu";
  }
  // With submenu B inside submenu A, adding A to B is refused since A contains B. Allowing it
  // would make a cycle, and the walks through parents and items would not end.
  if (&item == this || item.contains(*this)) {
    return item.describe() + " cannot be put inside itself";
  }
  if (std::ranges::any_of(items_, [&](const auto& held) { return held.get() == &item; })) {
    return item.describe() + " is already in " + describe();
  }
  return std::nullopt;
}

void MenuNode::insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& added) {
  for (const auto& item : added) {
    // The old holder lets go first, which also refreshes whatever shows it. This is why an item
    // must not already be in this menu: removing it here would shrink items_ and could leave
    // `position` past the end.
    if (const auto holder = item->parent_.lock()) holder->remove(*item);
    item->parent_ = weak_from_this();
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  // One notification for the whole batch, after the items are in place, so a watch does not render
  // a half-filled menu.
  changed();
}

bool MenuNode::remove(const MenuNode& item) {
  const auto found =
      std::ranges::find_if(items_, [&](const auto& held) { return held.get() == &item; });
  if (found == items_.end()) return false;
  removeAt(static_cast<std::size_t>(found - items_.begin()));
  return true;
}

std::shared_ptr<MenuNode> MenuNode::removeAt(std::size_t position) {
  if (position >= items_.size()) return nullptr;
  // A copy that keeps the node alive past the erase; it is also what the caller gets back.
  auto item = items_[position];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  // Cleared before the notification. A stale parent would make later changes to the removed item
  // refresh a menu that no longer holds it.
  item->parent_.reset();
  changed();
  return item;
}

// An item is compared before its own items, and those before its next sibling. If the first item
// is a submenu holding "x" and the second item is "x" too, the one in the submenu is returned.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
  for (const auto& item : items_) {
    if (item->id() == id) return item;
    if (auto inner = item->find(id)) return inner;
  }
  return nullptr;
}

// Climbs from `node` through its holders instead of searching downwards, so the cost is the node's
// depth, not the size of this menu. A node does not contain itself.
bool MenuNode::contains(const MenuNode& node) const {
  for (auto holder = node.parent_.lock(); holder; holder = holder->parent_.lock()) {
    if (holder.get() == this) return true;
  }
  return false;
}

// Together with depth() this tells how deep a menu would get: a submenu of height 2 put into a
// menu at depth 3 reaches down to level 5.
std::size_t MenuNode::height() const {
  std::size_t below = 0;
  for (const auto& item : items_) below = std::max(below, item->height());
  return below + 1;
}

std::size_t MenuNode::depth() const {
  std::size_t levels = 1;
  for (auto holder = parent_.lock(); holder; holder = holder->parent_.lock()) ++levels;
  return levels;
}

void MenuNode::changed() {
  // Everything that shows this node, directly or through the menus around it, re-renders.
  std::vector<std::shared_ptr<const std::function<void()>>> calls;
  // Climbs from the node itself to the outermost menu. shared_from_this() needs the node to be
  // owned by a shared_ptr, so a node made on the stack must not be changed through its setters.
  for (auto node = shared_from_this(); node; node = node->parent_.lock()) {
    // Watches whose owner has gone are dropped here, as nothing unregisters them.
    std::erase_if(node->watches_, [](const auto& watch) { return watch.expired(); });
    for (const auto& watch : node->watches_) {
      if (auto call = watch.lock()) calls.push_back(call);
    }
  }
  // Run only after the climb is finished, from strong references: a callback may then add watches
  // or edit the tree without disturbing the loops above, and is not destroyed while it runs.
  for (const auto& call : calls) (*call)();
}

shell::Menu renderMenu(const MenuNode& menu) {
  shell::Menu rendered;
  for (const auto& node : menu.items()) {
    if (auto item = renderItem(*node)) rendered.items.push_back(std::move(*item));
  }
  return rendered;
}

bridge::Json reference(const MenuNode& node) {
  return bridge::Json{
      {"rid", node.rid()}, {"id", node.id()}, {"kind", std::string(kindName(node.kind()))}};
}

void deliverChoice(const std::shared_ptr<MenuNode>& menu, const shell::MenuEvent& event,
                   const MenuReach& reach, const shell::Label& window) {
  std::vector<std::shared_ptr<MenuNode>> path;
  // The path always starts with the menu, so a length of 1 means the key was the menu's own rid,
  // which is not an entry that can be chosen.
  if (!pathTo(menu, event.id, path) || path.size() < 2) return;
  const auto chosen = path.back();
  // Flipped before the message is built, so that pages hear the new state. The setter also
  // refreshes a shown bar. An unchecked item is reported with `checked` true.
  if (chosen->kind() == MenuKind::Check) chosen->setChecked(!chosen->checked());

  bridge::Json message{{"id", chosen->id()}};
  if (chosen->kind() == MenuKind::Check) message["checked"] = chosen->checked();
  // From the chosen item outwards, ending with the shown menu. The message names the chosen item
  // at each level, so a handler on a menu hears which of its entries was picked.
  for (auto node = path.rbegin(); node != path.rend(); ++node) {
    // A page that has gone no longer hears; nothing else to do about it.
    if (const auto& handler = (*node)->handler()) (void)handler->sendJson(message);
  }

  const auto toProgram = [&reach](shell::MenuEvent chosenEvent) {
    if (reach.program) reach.program(chosenEvent);
  };
  if (chosen->kind() == MenuKind::Predefined) {
    const auto item = chosen->predefined();
    if (const auto action = windowAction(item)) {
      (void)reach.menus->perform(window, *action);
    } else if (item == Predefined::About) {
      (void)reach.menus->showAbout(window, chosen->about());
    } else if (item == Predefined::Quit) {
      toProgram(shell::MenuEvent{"quit"});
      // Quit is reported under the fixed name "quit" in place of the item's id, and must return
      // here or the program would be told twice. The other predefined items go on to report their
      // id.
      return;
    }
  }
  toProgram(shell::MenuEvent{chosen->id()});
}

shell::MenuChoiceHandler choiceHandler(std::shared_ptr<MenuNode> menu, MenuReach reach,
                                       shell::Label window) {
  // The handler owns its menu, so a choice can be resolved even after the page has let go of it.
  // The menu has no reference back to the handler, so this makes no cycle.
  return [menu = std::move(menu), reach = std::move(reach), window = std::move(window)](
             const shell::MenuEvent& event) { deliverChoice(menu, event, reach, window); };
}

}  // namespace selvaro::modules

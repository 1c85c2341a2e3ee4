/*
 * Turns the JSON arguments of menu commands into menu nodes in two stages. The ArgTraits readers,
 * with readEntry(), readEntries() and readOptions() calling one another, first build a tree of
 * ItemEntry values. createItem() or createEntries() then makes the nodes: grant() registers all
 * the new ones and build() fills them in. Both walks must meet the new items in the same order,
 * since that is all that pairs a description with its node. Creation checks neither depth nor
 * cycles, so refusal() has to be asked beforehand.
 */
#include "modules/menu/arguments.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bridge/json_fields.hpp"
#include "modules/menu/accelerator.hpp"

namespace selvaro::modules {
namespace {

using bridge::Json;
using bridge::fields::Failure;
using bridge::fields::member;
using bridge::fields::optionalBool;
using bridge::fields::optionalString;
using bridge::fields::prefix;
using bridge::fields::wrongType;

std::string field(std::string_view base, std::string_view key) {
  return bridge::fields::path(base, key);
}

std::string tooDeep() {
  return "menus nest at most " + std::to_string(kMaxMenuLevels) + " levels deep";
}

// The rid is looked up among the resources of the calling session, and a null result becomes the
// error, so a successful return holds a node.
std::expected<std::shared_ptr<MenuNode>, std::string> nodeByRid(const Json& value,
                                                                const bridge::Invocation& call) {
  auto rid = bridge::ArgTraits<bridge::ResourceId>::read(value, call);
  if (!rid) return Failure(rid.error());
  auto node = call.context().session().resources().get<MenuNode>(*rid);
  if (!node) return Failure("no menu or menu item with rid " + std::to_string(*rid));
  return node;
}

// Without an `about` member the result has all fields empty and is no error. A field missing
// inside the object likewise becomes an empty string.
std::expected<shell::AboutInfo, std::string> readAbout(const Json& object,
                                                       const std::string& path) {
  const Json* about = member(object, "about");
  if (about == nullptr) return shell::AboutInfo{};
  const std::string where = field(path, "about");
  if (!about->is_object()) return wrongType(where, "an object", *about);
  shell::AboutInfo info;
  // Pairs each JSON key with the address of the field it fills, so one loop body reads all four
  // and stops at the first of the wrong type.
  for (auto [key, target] :
       {std::pair{"name", &info.name}, std::pair{"version", &info.version},
        std::pair{"comments", &info.comments}, std::pair{"copyright", &info.copyright}}) {
    auto text = optionalString(*about, key, where);
    if (!text) return Failure(text.error());
    *target = text->value_or("");
  }
  return info;
}

// `level`: how deep the item being read sits, a menu being level 1.
std::expected<ItemOptions, std::string> readOptions(MenuKind kind, const Json& object,
                                                    const bridge::Invocation& call,
                                                    const std::string& path, std::size_t level);

// A number refers to an item that exists already, an object describes one to make. `level` is
// passed on unchanged, as the entry sits at the level its list was given; readOptions() adds one
// when it goes down into `items`.
std::expected<ItemEntry, std::string> readEntry(const Json& value, const bridge::Invocation& call,
                                                const std::string& path, std::size_t level) {
  if (value.is_number()) {
    auto node = nodeByRid(value, call);
    if (!node) return Failure(prefix(path) + node.error());
    if ((*node)->kind() == MenuKind::Menu) {
      return Failure(prefix(path) + (*node)->describe() +
                     " cannot be an item of a menu; use a submenu");
    }
    return ItemEntry{.existing = std::move(*node), .created = nullptr};
  }
  if (!value.is_object()) return wrongType(path, "a rid or an object", value);
  // The kind stays Normal when the object names none.
  auto item = std::make_shared<NewItem>();
  if (const Json* kind = member(value, "kind")) {
    auto read = bridge::ArgTraits<MenuKind>::read(*kind, call);
    if (!read) return Failure(field(path, "kind") + ": " + read.error());
    if (*read == MenuKind::Menu) {
      return Failure(field(path, "kind") + ": a menu cannot be an item of a menu; use a submenu");
    }
    item->kind = *read;
  }
  // The kind has to be settled before this call, because it decides whether `item` is required and
  // whether `items` is allowed.
  auto options = readOptions(item->kind, value, call, path, level);
  if (!options) return Failure(options.error());
  item->options = std::move(*options);
  if (const Json* handler = member(value, "handler")) {
    auto channel = bridge::ArgTraits<bridge::Channel>::read(*handler, call);
    if (!channel) return Failure(field(path, "handler") + ": " + channel.error());
    item->handler = std::move(*channel);
  }
  // Exactly one of the two pointers is set. The later walks test `existing` and otherwise
  // dereference `created` without a check.
  return ItemEntry{.existing = nullptr, .created = std::move(item)};
}

// A value that is not an array is read as a single entry, and its errors then carry the path
// without an index.
std::expected<std::vector<ItemEntry>, std::string> readEntries(const Json& value,
                                                               const bridge::Invocation& call,
                                                               const std::string& path,
                                                               std::size_t level) {
  std::vector<ItemEntry> entries;
  if (!value.is_array()) {
    auto entry = readEntry(value, call, path, level);
    if (!entry) return Failure(entry.error());
    entries.push_back(std::move(*entry));
    return entries;
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string where = path + "[" + std::to_string(i) + "]";
    auto entry = readEntry(value[i], call, where, level);
    if (!entry) return Failure(entry.error());
    // Existing items are compared by node address, so the same rid given twice is caught. New
    // items have a null `existing` and skip the search; two identical objects simply make two
    // items.
    if (entry->existing && std::ranges::any_of(entries, [&](const ItemEntry& earlier) {
          return earlier.existing == entry->existing;
        })) {
      return Failure(where + ": " + entry->existing->describe() + " is listed twice");
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// Members are read one after another and the first bad one ends the read. Options that do not suit
// the kind, such as `checked` on a normal item, are still checked for type here; build() later
// leaves them out.
std::expected<ItemOptions, std::string> readOptions(MenuKind kind, const Json& object,
                                                    const bridge::Invocation& call,
                                                    const std::string& path, std::size_t level) {
  if (!object.is_object()) return wrongType(path, "an object", object);
  ItemOptions options;

  auto id = optionalString(object, "id", path);
  if (!id) return Failure(id.error());
  // An empty id is an error, whereas a missing one is allowed and replaced by the resource id in
  // grant().
  if (const std::optional<std::string>& given = *id; given && given->empty()) {
    return Failure(field(path, "id") + ": must not be empty");
  }
  options.id = std::move(*id);
  auto text = optionalString(object, "text", path);
  if (!text) return Failure(text.error());
  options.text = std::move(*text);
  auto enabled = optionalBool(object, "enabled", path);
  if (!enabled) return Failure(enabled.error());
  // Kept unset when the page did not say, so that build() chooses the default.
  options.enabled = *enabled;
  auto checked = optionalBool(object, "checked", path);
  if (!checked) return Failure(checked.error());
  options.checked = *checked;

  if (const Json* accelerator = member(object, "accelerator")) {
    auto read = bridge::ArgTraits<shell::Accelerator>::read(*accelerator, call);
    if (!read) return Failure(field(path, "accelerator") + ": " + read.error());
    options.accelerator = std::move(*read);
  }
  if (const Json* icon = member(object, "icon")) {
    auto image = imageArgument(*icon, call.context().session());
    if (!image) return Failure(field(path, "icon") + ": " + image.error().message);
    options.icon = std::move(*image);
  }

  // Looked up for every kind but used for predefined items alone; elsewhere an `item` member is
  // ignored.
  const Json* predefined = member(object, "item");
  if (kind == MenuKind::Predefined) {
    if (predefined == nullptr || !predefined->is_string()) {
      return Failure(field(path, "item") + ": a predefined item needs `item`, one of " +
                     predefinedNames());
    }
    const auto which = predefinedFromName(predefined->get<std::string>());
    if (!which) {
      return Failure(field(path, "item") + ": unknown predefined item \"" +
                     predefined->get<std::string>() + "\", expected one of " + predefinedNames());
    }
    // Set for every predefined item that gets past this point, so the fallback in grant() does not
    // apply to them.
    options.item = which;
    auto about = readAbout(object, path);
    if (!about) return Failure(about.error());
    options.about = std::move(*about);
  }

  if (const Json* items = member(object, "items")) {
    if (kind != MenuKind::Menu && kind != MenuKind::Submenu) {
      return Failure(field(path, "items") + ": only a menu or a submenu has items");
    }
    // Checked before going down, so the recursion is bounded by the limit and not by the page's
    // input. At the deepest level even an empty `items` list is refused.
    if (level >= kMaxMenuLevels) return Failure(field(path, "items") + ": " + tooDeep());
    auto entries = readEntries(*items, call, field(path, "items"), level + 1);
    if (!entries) return Failure(entries.error());
    options.items = std::move(*entries);
  }
  return options;
}

std::size_t height(const ItemEntry& entry);

// Counts levels including the item itself: an item without entries is 1, a submenu holding just
// that item is 2. An existing entry adds the height of its own subtree.
std::size_t height(const NewItem& item) {
  std::size_t below = 0;
  for (const auto& inner : item.options.items) below = std::max(below, height(inner));
  return below + 1;
}

std::size_t height(const ItemEntry& entry) {
  return entry.existing ? entry.existing->height() : height(*entry.created);
}

// Whether an entry is, or would hold, `target`.
bool reaches(const ItemEntry& entry, const MenuNode& target) {
  // An existing entry matches when it is the target node itself or already contains it. A new
  // entry cannot be the target, so only the items listed inside it matter.
  if (entry.existing) return entry.existing.get() == &target || entry.existing->contains(target);
  return std::ranges::any_of(entry.created->options.items,
                             [&](const ItemEntry& inner) { return reaches(inner, target); });
}

}  // namespace

// `kind` is read first, so an unknown kind is reported before the options are interpreted by it.
shell::Result<NewItem> NewItemReader::read(const bridge::Invocation& call) const {
  auto kind = call.arg<MenuKind>("kind");
  if (!kind) return std::unexpected(kind.error());
  NewItem item;
  item.kind = *kind;
  // A predefined item cannot be made without saying which one.
  if (item.kind == MenuKind::Predefined) {
    auto options = call.arg<ItemOptions>("options");
    if (!options) return std::unexpected(options.error());
    item.options = std::move(*options);
  } else {
    auto options = call.optionalArg<ItemOptions>("options");
    if (!options) return std::unexpected(options.error());
    // The outer level of `options` is success or failure, the inner one whether the argument was
    // given. When it was not, the item keeps its default options.
    if (*options) item.options = std::move(**options);
  }
  auto handler = call.optionalArg<bridge::Channel>("handler");
  if (!handler) return std::unexpected(handler.error());
  item.handler = std::move(*handler);
  return item;
}

// Checks the entries in order and returns the first reason found, changing nothing. The caller
// should ask before createEntries(), which registers nodes in the session.
std::optional<std::string> refusal(const MenuNode& menu, const std::vector<ItemEntry>& entries) {
  for (const auto& entry : entries) {
    // Adds the levels down to the menu and the levels the entry brings: a menu at depth 2 taking a
    // submenu with one plain item (height 2) needs 4 levels.
    if (menu.depth() + height(entry) > kMaxMenuLevels) return tooDeep();
    if (entry.existing) {
      // The menu judges an existing node itself. A new entry needs the search below instead,
      // because it may list existing nodes: a new submenu whose `items` name this menu's rid would
      // otherwise close a loop.
      if (auto why = menu.refusal(*entry.existing)) return why;
    } else if (reaches(entry, menu)) {
      return menu.describe() + " cannot be put inside itself";
    }
  }
  return std::nullopt;
}

std::optional<std::string> refusal(const NewItem& item) {
  if (height(item) > kMaxMenuLevels) return tooDeep();
  return std::nullopt;
}

namespace {

// The new nodes of one command, in the order a depth-first walk of its items meets them. Each is
// granted its id before any is wired up, so that a refusal leaves nothing behind: no resource,
// and no existing item moved out of its menu.
using GrantedNodes = std::vector<std::shared_ptr<MenuNode>>;

shell::Result<> grant(const NewItem& item, bridge::Session& session, GrantedNodes& granted);

// Existing entries are skipped, since they already have a resource id. The first failure stops the
// walk and leaves the nodes made so far in `granted` for release().
shell::Result<> grant(const std::vector<ItemEntry>& entries, bridge::Session& session,
                      GrantedNodes& granted) {
  for (const auto& entry : entries) {
    if (!entry.created) continue;
    if (auto done = grant(*entry.created, session, granted); !done) return done;
  }
  return {};
}

// Registers the item before the items inside it, the order build() relies on.
shell::Result<> grant(const NewItem& item, bridge::Session& session, GrantedNodes& granted) {
  const auto& options = item.options;
  // The Separator fallback merely fills the constructor's second argument for kinds that are not
  // predefined.
  auto node = std::make_shared<MenuNode>(item.kind, options.item.value_or(Predefined::Separator));
  auto rid = session.resources().add(node);
  if (!rid) return std::unexpected(std::move(rid.error()));
  // Binding comes after add() because the default id is made from the rid: without an `id`, a node
  // granted rid 7 gets the id "7".
  node->bind(*rid, options.id.value_or(std::to_string(*rid)));
  // Reached only once add() has succeeded, so every node in `granted` has a rid that release() can
  // close.
  granted.push_back(std::move(node));
  return grant(options.items, session, granted);
}

// Undoes a partial grant. The nodes are not yet linked to one another at this point, so each is
// closed on its own.
void release(const GrantedNodes& granted, bridge::Session& session) {
  for (const auto& node : granted) session.resources().close(node->rid());
}

std::shared_ptr<MenuNode> build(NewItem item, GrantedNodes::const_iterator& next);

// Returns the nodes in the order of the entries. Only new entries advance `next`, matching the
// existing ones that grant() skipped; `next` is a reference so that nested calls share one
// position.
std::vector<std::shared_ptr<MenuNode>> build(std::vector<ItemEntry> entries,
                                             GrantedNodes::const_iterator& next) {
  std::vector<std::shared_ptr<MenuNode>> nodes;
  nodes.reserve(entries.size());
  for (auto& entry : entries) {
    nodes.push_back(entry.existing ? std::move(entry.existing)
                                   : build(std::move(*entry.created), next));
  }
  return nodes;
}

// Sets up the next granted node from `item`, the same walk as grant() took.
std::shared_ptr<MenuNode> build(NewItem item, GrantedNodes::const_iterator& next) {
  // Takes this item's node before any inner item is built. Advancing later would hand the parent's
  // node to its first child.
  auto node = *next++;
  auto& options = item.options;
  // Set before anything shows the node, so nobody is told about these changes.
  if (item.kind == MenuKind::Predefined) {
    node->setAbout(options.about);
    // A text the page gave wins even when it is empty, because value_or() asks only whether one is
    // present.
    node->setText(options.text.value_or(defaultLabel(node->predefined(), options.about)));
  } else {
    node->setText(options.text.value_or(""));
  }
  node->setEnabled(options.enabled.value_or(true));
  // Stays false for every kind but Check, whatever the page sent.
  node->setChecked(item.kind == MenuKind::Check && options.checked.value_or(false));
  // An accelerator given for a menu, submenu or predefined item is dropped here without an error.
  if (item.kind == MenuKind::Normal || item.kind == MenuKind::Check ||
      item.kind == MenuKind::Icon) {
    node->setAccelerator(std::move(options.accelerator));
  }
  if (item.kind == MenuKind::Icon) node->setIcon(std::move(options.icon));
  node->setHandler(std::move(item.handler));
  // The argument is evaluated first, so the inner items are complete before they are attached.
  // Existing items join their new parent here, after every grant of the command has succeeded.
  if (!options.items.empty()) node->insert(0, build(std::move(options.items), next));
  return node;
}

}  // namespace

// On failure the nodes granted so far are closed and the session's error is passed on. On success
// the returned node is the item itself, with its inner items already attached.
shell::Result<std::shared_ptr<MenuNode>> createItem(NewItem item, bridge::Session& session) {
  GrantedNodes granted;
  if (auto done = grant(item, session, granted); !done) {
    release(granted, session);
    return std::unexpected(std::move(done.error()));
  }
  // Taken after the last push_back, as growing the vector would invalidate the iterator.
  auto next = granted.cbegin();
  return build(std::move(item), next);
}

// The list counterpart of createItem(): one `granted` spans all entries, so a failure at the third
// new entry also closes the nodes of the first two. The returned nodes are not yet in any menu.
shell::Result<std::vector<std::shared_ptr<MenuNode>>> createEntries(std::vector<ItemEntry> entries,
                                                                    bridge::Session& session) {
  GrantedNodes granted;
  if (auto done = grant(entries, session, granted); !done) {
    release(granted, session);
    return std::unexpected(std::move(done.error()));
  }
  auto next = granted.cbegin();
  return build(std::move(entries), next);
}

}  // namespace selvaro::modules

namespace selvaro::bridge {

using modules::Failure;

// The empty path leaves the field unnamed; readEntry() puts the `kind` path in front when the
// value sits inside a list.
std::expected<modules::MenuKind, std::string> ArgTraits<modules::MenuKind>::read(
    const Json& value, const Invocation&) {
  if (!value.is_string()) return modules::wrongType("", "a string", value);
  const auto& name = value.get_ref<const std::string&>();
  if (auto kind = modules::kindFromName(name)) return *kind;
  return Failure("unknown kind \"" + name +
                 "\", expected menu, normal, check, icon, submenu or predefined");
}

std::expected<modules::ItemOptions, std::string> ArgTraits<modules::ItemOptions>::read(
    const Json& value, const Invocation& call) {
  // A trait receives just its own value, so the kind is fetched from the call's body: `items` in
  // the options is accepted only if the body says "menu" or "submenu". A missing or unknown kind
  // counts as Normal here; NewItemReader has already rejected an unknown one.
  auto kind = modules::MenuKind::Normal;
  if (const Json* body = call.json(); body != nullptr && body->is_object()) {
    if (const Json* named = modules::member(*body, "kind"); named && named->is_string()) {
      kind = modules::kindFromName(named->get<std::string>()).value_or(kind);
    }
  }
  // Level 1 is the item being made, and the empty path makes error paths start at the option's own
  // name.
  return modules::readOptions(kind, value, call, "", 1);
}

// Starts at level 2, as if the receiving menu were at the top. Lists too deep even for that fail
// while being read; refusal() adds the menu's real depth.
std::expected<modules::ItemEntries, std::string> ArgTraits<modules::ItemEntries>::read(
    const Json& value, const Invocation& call) {
  // One entry is the argument itself; in a list each is named by its place.
  // The menu they join checks how deep they nest.
  auto entries = modules::readEntries(value, call, value.is_array() ? "items" : "", 2);
  if (!entries) return Failure(entries.error());
  return modules::ItemEntries{std::move(*entries)};
}

std::expected<std::shared_ptr<modules::MenuNode>, std::string>
ArgTraits<std::shared_ptr<modules::MenuNode>>::read(const Json& value, const Invocation& call) {
  return modules::nodeByRid(value, call);
}

std::expected<shell::Accelerator, std::string> ArgTraits<shell::Accelerator>::read(
    const Json& value, const Invocation&) {
  if (!value.is_string()) return modules::wrongType("", "a string", value);
  return modules::parseAccelerator(value.get_ref<const std::string&>());
}

std::expected<shell::MenuPosition, std::string> ArgTraits<shell::MenuPosition>::read(
    const Json& value, const Invocation&) {
  // Gives nothing for a value that is not an object, a missing member, a non-number or a number
  // out of range, so all of these end in the one error below.
  const auto coordinate = [&](const char* key) -> std::optional<int> {
    if (!value.is_object()) return std::nullopt;
    const Json* number = modules::member(value, key);
    if (number == nullptr || !number->is_number()) return std::nullopt;
    const double read = number->get<double>();
    // Must come before the conversion: lround() and the cast to int have no usable result for NaN,
    // infinity or huge values, while anything within a million fits an int.
    if (!std::isfinite(read) || std::abs(read) > 1e6) return std::nullopt;
    // Rounds to the nearest pixel with halves away from zero: 12.5 becomes 13 and -12.5 becomes
    // -13.
    return static_cast<int>(std::lround(read));
  };
  const auto x = coordinate("x");
  const auto y = coordinate("y");
  if (!x || !y) {
    return Failure("expected {x, y} with numbers of logical pixels, got " + dumpJson(value));
  }
  return shell::MenuPosition{*x, *y};
}

}  // namespace selvaro::bridge

#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/invocation.hpp"
#include "bridge/session.hpp"
#include "modules/image_resource.hpp"
#include "modules/menu/model.hpp"
#include "shell/menus.hpp"
#include "shell/result.hpp"

// How the menu and tray commands read their arguments. Every shape error comes out as
// "invalid args `<key>` for command `<command>`: <reason>", the reason naming the field inside
// the argument ("items[1].text: expected a string, got number").

namespace selvaro::modules {

struct NewItem;

// One entry of an `items` list: an item the page made before (its rid), or one to make now
// (an object with the item's options, its `kind` and its `handler`).
struct ItemEntry {
  std::shared_ptr<MenuNode> existing;
  std::shared_ptr<NewItem> created;
};

struct ItemOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<shell::Accelerator> accelerator;
  std::optional<shell::Image> icon;
  std::optional<Predefined> item;  // predefined items: which one
  shell::AboutInfo about;          // the "about" item
  std::vector<ItemEntry> items;    // menus and submenus
};

struct NewItem {
  MenuKind kind = MenuKind::Normal;
  ItemOptions options;
  std::optional<bridge::Channel> handler;
};

// The `items` of append, prepend and insert: one entry or an array of entries.
struct ItemEntries {
  std::vector<ItemEntry> entries;
};

// Reads `kind`, `options` and `handler` of `new`; a predefined item must say which one.
struct NewItemReader {
  using value_type = NewItem;
  shell::Result<NewItem> read(const bridge::Invocation& call) const;
};

// Why `entries` cannot join `menu`, or nothing when they can.
std::optional<std::string> refusal(const MenuNode& menu, const std::vector<ItemEntry>& entries);
// Why `item` cannot be made (it would nest too deep), or nothing.
std::optional<std::string> refusal(const NewItem& item);
// Makes the item and every new item inside it, each a resource of `session`. When `session`
// cannot hold them all, makes none and changes nothing.
shell::Result<std::shared_ptr<MenuNode>> createItem(NewItem item, bridge::Session& session);
// The entries as nodes: the existing ones as they are, new ones made in `session`; all or
// nothing, as createItem.
shell::Result<std::vector<std::shared_ptr<MenuNode>>> createEntries(std::vector<ItemEntry> entries,
                                                                    bridge::Session& session);

}  // namespace selvaro::modules

namespace selvaro::bridge {

template <>
struct ArgTraits<modules::MenuKind> {
  static std::expected<modules::MenuKind, std::string> read(const Json& value, const Invocation&);
};

// The meaning of the options depends on the `kind` beside them in the call.
template <>
struct ArgTraits<modules::ItemOptions> {
  static std::expected<modules::ItemOptions, std::string> read(const Json& value,
                                                               const Invocation& call);
};

template <>
struct ArgTraits<modules::ItemEntries> {
  static std::expected<modules::ItemEntries, std::string> read(const Json& value,
                                                               const Invocation& call);
};

// A menu or menu item of the caller's session, by rid.
template <>
struct ArgTraits<std::shared_ptr<modules::MenuNode>> {
  static std::expected<std::shared_ptr<modules::MenuNode>, std::string> read(
      const Json& value, const Invocation& call);
};

// A shortcut as pages write it ("CmdOrCtrl+S").
template <>
struct ArgTraits<shell::Accelerator> {
  static std::expected<shell::Accelerator, std::string> read(const Json& value, const Invocation&);
};

// {x, y} in logical pixels.
template <>
struct ArgTraits<shell::MenuPosition> {
  static std::expected<shell::MenuPosition, std::string> read(const Json& value, const Invocation&);
};

}  // namespace selvaro::bridge

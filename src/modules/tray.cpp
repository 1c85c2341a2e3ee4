/*
 * Lets a page create tray icons, change them and hear from them. Options arrive as JSON, are read
 * into TrayOptions, and newIcon turns them into a PageTrayIcon that the page's session holds under
 * a resource id. A list shared by the commands keeps weak references to the icons, to look them up
 * by id and count them per session. Later commands name an icon by its rid, which the argument
 * reader resolves to the object before the handler runs. Events go back over the page's channel,
 * and menu choices go to the menu code through deliverChoice.
 */
#include "modules/tray.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/json_fields.hpp"
#include "bridge/limits.hpp"
#include "modules/menu/arguments.hpp"
#include "modules/menu/model.hpp"

namespace selvaro::modules {
namespace {

using bridge::CommandContext;
using bridge::Invocation;
using bridge::Json;
using bridge::Optional;
using bridge::Required;

// A tray icon a page built: a resource of its session. The icon leaves the tray with it.
class PageTrayIcon final : public bridge::PageResource,
                           public std::enable_shared_from_this<PageTrayIcon> {
 public:
  // Held by its session from before the icon is built, so icon_ may still be empty.
  ~PageTrayIcon() override {
    // Runs with icon_ empty when the platform failed to build the icon and newIcon gave the
    // resource back.
    if (icon_) icon_->remove();
  }

  // Reads through icon_, so it may be called only after attach; the same holds for icon() and
  // setMenu.
  const std::string& id() const { return icon_->id(); }
  bridge::ResourceId rid() const { return rid_; }
  // An owner that is gone locks to null and matches no session, so a newer session placed at the
  // same address isn't taken for the old one.
  bool ownedBy(const bridge::Session& session) const { return owner_.lock().get() == &session; }
  shell::TrayIcon& icon() const { return *icon_; }
  const std::shared_ptr<MenuNode>& menu() const { return menu_; }

  // Completes the object once the platform icon exists. The owner is weak because the session
  // already holds this object; a strong reference back would keep both alive for good.
  void attach(std::shared_ptr<shell::TrayIcon> icon, bridge::ResourceId rid,
              std::weak_ptr<bridge::Session> owner) {
    icon_ = std::move(icon);
    rid_ = rid;
    owner_ = std::move(owner);
  }

  // Shows `menu` (or none) in the icon, and keeps showing it as it changes.
  shell::Result<> setMenu(std::shared_ptr<MenuNode> menu) {
    menu_ = std::move(menu);
    // Lets go of the callback made for the previous menu before a new one is made, and leaves none
    // behind when the icon is to have no menu.
    watch_.reset();
    if (!menu_) return icon_->setMenu(std::nullopt);
    // The callback holds the tray weakly, so a menu that outlives the icon doesn't keep it alive.
    // It renders menu_ as it stands when called, not the menu known at registration.
    watch_ = std::make_shared<const std::function<void()>>([weak = weak_from_this()] {
      if (const auto tray = weak.lock(); tray && tray->menu_) {
        (void)tray->icon_->setMenu(renderMenu(*tray->menu_));
      }
    });
    menu_->watch(watch_);
    return icon_->setMenu(renderMenu(*menu_));
  }

 private:
  std::shared_ptr<shell::TrayIcon> icon_;
  bridge::ResourceId rid_ = 0;
  std::weak_ptr<bridge::Session> owner_;
  std::shared_ptr<MenuNode> menu_;
  MenuWatch watch_;
};

using Icon = std::shared_ptr<PageTrayIcon>;

// The page-built icons, so that they can be found by id within their own session. Main thread.
class PageTrayIcons {
 public:
  void add(const Icon& icon) {
    // Entries of icons that are gone are swept out here, when a new one is added. Between
    // additions they may linger, so the other methods lock each entry and skip the dead ones.
    std::erase_if(icons_, [](const auto& held) { return held.expired(); });
    icons_.push_back(icon);
  }
  Icon find(const bridge::Session& session, std::string_view id) const {
    for (const auto& held : icons_) {
      // The owner is compared as well as the id, so two web views can each have an icon called
      // "main" without finding the other's.
      if (auto icon = held.lock(); icon && icon->ownedBy(session) && icon->id() == id) {
        return icon;
      }
    }
    return nullptr;
  }
  // The icons of `session` still on the desktop.
  std::size_t countOwnedBy(const bridge::Session& session) const {
    return static_cast<std::size_t>(std::ranges::count_if(icons_, [&](const auto& held) {
      const auto icon = held.lock();
      return icon && icon->ownedBy(session);
    }));
  }

 private:
  std::vector<std::weak_ptr<PageTrayIcon>> icons_;
};

// The page's wishes for a new icon. A field the page leaves out keeps the value given here, and a
// null menu means no menu.
struct TrayOptions {
  std::optional<std::string> id;
  std::optional<shell::Image> icon;
  std::shared_ptr<MenuNode> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool showMenuOnLeftClick = true;
};

// Each enumerator returns its own word. The return after the switch covers a value outside the
// enumerators, so the function never runs off its end.
std::string_view name(shell::TrayEventKind kind) {
  switch (kind) {
    case shell::TrayEventKind::Click:
      return "click";
    case shell::TrayEventKind::DoubleClick:
      return "doubleClick";
    case shell::TrayEventKind::Enter:
      return "enter";
    case shell::TrayEventKind::Move:
      return "move";
    case shell::TrayEventKind::Leave:
      return "leave";
  }
  return "click";
}

std::string_view name(shell::MouseButton button) {
  switch (button) {
    case shell::MouseButton::Left:
      return "left";
    case shell::MouseButton::Right:
      return "right";
    case shell::MouseButton::Middle:
      return "middle";
  }
  return "left";
}

// {id, kind, button, buttonState, position: {x, y}}; clicks only carry a button.
Json eventJson(const shell::TrayIconEvent& event) {
  Json out{{"id", event.trayId}, {"kind", std::string(name(event.kind))}};
  if (event.kind == shell::TrayEventKind::Click ||
      event.kind == shell::TrayEventKind::DoubleClick) {
    out["button"] = std::string(name(event.button));
  }
  // A double click carries its button but no buttonState; enter, move and leave carry neither.
  if (event.kind == shell::TrayEventKind::Click) {
    out["buttonState"] = event.state == shell::ButtonState::Up ? "up" : "down";
  }
  out["position"] = Json{{"x", event.x}, {"y", event.y}};
  return out;
}

// On false the call has already been rejected, so the caller must return at once without answering
// again. No menu at all is accepted.
bool isMenu(const std::shared_ptr<MenuNode>& menu, const Invocation& call) {
  if (!menu || menu->isContainer()) return true;
  call.rejectMessage(menu->describe() + " is not a menu or a submenu");
  return false;
}

// Both names of an icon: the rid is what the set commands take, the id is what get_by_id and
// remove_by_id take.
Json reference(const PageTrayIcon& icon) {
  return Json{{"rid", icon.rid()}, {"id", icon.id()}};
}

}  // namespace
}  // namespace selvaro::modules

namespace selvaro::bridge {

template <>
struct ArgTraits<modules::TrayOptions> {
  static std::expected<modules::TrayOptions, std::string> read(const Json& value,
                                                               const Invocation& call) {
    namespace fields = bridge::fields;
    if (!value.is_object()) return fields::wrongType("", "an object", value);
    modules::TrayOptions options;
    // The three text fields are read the same way, each into the member its pointer names. The
    // first one that can't be read ends the reading with its error.
    for (auto [key, into] : {std::pair{"id", &options.id}, std::pair{"tooltip", &options.tooltip},
                             std::pair{"title", &options.title}}) {
      auto text = fields::optionalString(value, key, "");
      if (!text) return std::unexpected(std::move(text.error()));
      *into = std::move(*text);
    }
    // A missing id is fine, but one that is given must have text in it.
    if (options.id && options.id->empty())
      return std::unexpected(std::string("id: must not be empty"));
    if (const Json* icon = fields::member(value, "icon")) {
      // The nested value goes through its own type's reader, and the field name is put before its
      // error so the page can tell which option was wrong.
      auto image = ArgTraits<shell::Image>::read(*icon, call);
      if (!image) return std::unexpected("icon: " + image.error());
      options.icon = std::move(*image);
    }
    if (const Json* menu = fields::member(value, "menu")) {
      auto node = ArgTraits<std::shared_ptr<modules::MenuNode>>::read(*menu, call);
      if (!node) return std::unexpected("menu: " + node.error());
      options.menu = std::move(*node);
    }
    auto onLeft = fields::optionalBool(value, "showMenuOnLeftClick", "");
    if (!onLeft) return std::unexpected(std::move(onLeft.error()));
    // Two layers: the expected was checked above, and the optional inside is empty when the page
    // didn't give the field, which leaves the default of true. The inner `value` hides the JSON
    // parameter of the same name.
    if (const std::optional<bool>& value = *onLeft) options.showMenuOnLeftClick = *value;
    // iconAsTemplate and tempDirPath mean nothing here: icons travel as pixels over D-Bus.
    return options;
  }
};

// A tray icon of the caller's session, by rid.
template <>
struct ArgTraits<modules::Icon> {
  // Handlers that take an Icon run with an icon already found, and their shared pointer keeps it
  // alive for the length of the call.
  static std::expected<modules::Icon, std::string> read(const Json& value, const Invocation& call) {
    auto rid = ArgTraits<ResourceId>::read(value, call);
    if (!rid) return std::unexpected(rid.error());
    auto icon = call.context().session().resources().get<modules::PageTrayIcon>(*rid);
    if (!icon) return std::unexpected("no tray icon with rid " + std::to_string(*rid));
    return icon;
  }
};

}  // namespace selvaro::bridge

namespace selvaro::modules {
namespace {

// Makes one icon in a fixed order: check the menu, the id and the limit, reserve a rid, build the
// platform icon, attach it, list it, and only then set its menu. Each early return has rejected
// the call, and the successful end resolves it once.
void newIcon(const std::shared_ptr<PageTrayIcons>& icons, shell::Tray& platformTray,
             const MenuReach& reach, CommandContext& context, Invocation& call, TrayOptions options,
             std::optional<bridge::Channel> handler) {
  if (!isMenu(options.menu, call)) return;
  // Only the caller's own icons count as duplicates.
  if (options.id && icons->find(context.session(), *options.id)) {
    return call.rejectMessage("a tray icon with id \"" + *options.id + "\" already exists");
  }
  // Each icon is an item on the desktop's panel, not just memory: a few per web view.
  if (icons->countOwnedBy(context.session()) >= bridge::limits::kTrayIcons) {
    return call.rejectMessage("too many tray icons in this web view (limit " +
                              std::to_string(bridge::limits::kTrayIcons) + ")");
  }
  // Has to be made as a shared pointer: setMenu uses weak_from_this, and the menu callback below
  // needs a weak reference before the platform icon exists.
  auto tray = std::make_shared<PageTrayIcon>();
  shell::TrayIconSpec spec;
  // An id left out goes to the platform as empty text. From then on the icon goes by whatever id
  // the built icon reports, which is also what the page gets back.
  spec.id = options.id.value_or("");
  spec.image = std::move(options.icon);
  spec.menuOnLeftClick = options.showMenuOnLeftClick;
  spec.tooltip = std::move(options.tooltip);
  spec.title = std::move(options.title);
  // Without a handler onIconEvent stays unset, while menu choices are still delivered through
  // onMenuEvent.
  if (handler) {
    spec.onIconEvent = [channel = std::move(*handler)](const shell::TrayIconEvent& event) {
      (void)channel.sendJson(eventJson(event));
    };
  }
  // Choices in whatever menu the icon shows when the user picks one.
  spec.onMenuEvent = [weak = std::weak_ptr<PageTrayIcon>(tray), reach,
                      window = context.windowLabel()](const shell::MenuEvent& event) {
    // The tray owns the platform icon that is built with this callback, so a strong reference here
    // could keep the tray alive through its own icon. The menu is read at the time of the choice,
    // so one set later by set_menu is the one used.
    const auto shown = weak.lock();
    if (shown && shown->menu()) deliverChoice(shown->menu(), event, reach, window);
  };
  // The id first: an icon the page could not hold must never reach the desktop.
  auto rid = context.session().resources().add(tray);
  if (!rid) return call.rejectMessage(std::move(rid.error().message));
  auto built = platformTray.build(std::move(spec));
  if (!built) {
    // Gives back the rid reserved above, so a failed build leaves nothing in the session.
    context.session().resources().close(*rid);
    return call.rejectMessage(std::move(built.error().message));
  }
  // Must come before the icon is listed, since find and countOwnedBy read the owner, and find the
  // id, that are set here.
  tray->attach(std::move(*built), *rid, context.sharedSession());
  icons->add(tray);
  // Needs the attached icon. Its result is dropped: the icon already exists, and the page gets its
  // reference either way.
  if (options.menu) (void)tray->setMenu(std::move(options.menu));
  call.resolve(reference(*tray));
}

}  // namespace

// The handlers keep `tray` by address, so the platform tray must outlive the module.
bridge::Module trayModule(shell::Tray& tray, MenuReach reach) {
  bridge::Module module("tray");
  // One list shared by the commands that create, find and remove icons; it lives as long as a
  // handler holds it.
  auto icons = std::make_shared<PageTrayIcons>();
  module
      .sync(
          "new",
          [icons, tray = &tray, reach](CommandContext& context, Invocation& call,
                                       std::optional<TrayOptions> options,
                                       std::optional<bridge::Channel> handler) {
            newIcon(icons, *tray, reach, context, call, options.value_or(TrayOptions{}),
                    std::move(handler));
          },
          Optional<TrayOptions>{"options"}, Optional<bridge::Channel>{"handler"})
      .sync(
          "get_by_id",
          [icons](CommandContext& context, Invocation& call, std::string id) {
            const auto icon = icons->find(context.session(), id);
            // An unknown id is an ordinary answer here, JSON null, whereas remove_by_id rejects
            // the call.
            call.resolve(icon ? reference(*icon) : Json());
          },
          Required<std::string>{"id"})
      .sync(
          "remove_by_id",
          [icons](CommandContext& context, Invocation& call, std::string id) {
            const auto icon = icons->find(context.session(), id);
            if (!icon) return call.rejectMessage("no tray icon with id \"" + id + "\"");
            // Closing drops the session's hold. The local `icon` is still a reference, so the
            // destructor that takes the icon off the desktop can't run before this handler is done
            // with it.
            context.session().resources().close(icon->rid());
            call.resolve(nullptr);
          },
          Required<std::string>{"id"})
      .sync(
          "set_icon",
          [](CommandContext&, Invocation& call, Icon tray, std::optional<shell::Image> icon) {
            call.settle(tray->icon().setImage(std::move(icon)));
          },
          Required<Icon>{"rid"}, Optional<shell::Image>{"icon"})
      .sync(
          "set_menu",
          [](CommandContext&, Invocation& call, Icon tray,
             std::optional<std::shared_ptr<MenuNode>> menu) {
            // A menu left out becomes null, which isMenu accepts and setMenu takes as a request to
            // show none.
            auto node = menu.value_or(nullptr);
            if (!isMenu(node, call)) return;
            call.settle(tray->setMenu(std::move(node)));
          },
          Required<Icon>{"rid"}, Optional<std::shared_ptr<MenuNode>>{"menu"})
      .sync(
          "set_tooltip",
          [](CommandContext&, Invocation& call, Icon tray, std::optional<std::string> tooltip) {
            call.settle(tray->icon().setTooltip(std::move(tooltip)));
          },
          Required<Icon>{"rid"}, Optional<std::string>{"tooltip"})
      .sync(
          "set_title",
          [](CommandContext&, Invocation& call, Icon tray, std::optional<std::string> title) {
            call.settle(tray->icon().setTitle(std::move(title)));
          },
          Required<Icon>{"rid"}, Optional<std::string>{"title"})
      .sync(
          "set_visible",
          [](CommandContext&, Invocation& call, Icon tray, bool visible) {
            // Hiding doesn't give up the resource: the rid stays valid and the icon still counts
            // toward the limit per web view.
            call.settle(tray->icon().setVisible(visible));
          },
          Required<Icon>{"rid"}, Required<bool>{"visible"})
      .sync(
          "set_show_menu_on_left_click",
          [](CommandContext&, Invocation& call, Icon tray, bool onLeftClick) {
            call.settle(tray->icon().setMenuOnLeftClick(onLeftClick));
          },
          Required<Icon>{"rid"}, Required<bool>{"showMenuOnLeftClick"})
      // Icons travel to the tray as pixels over D-Bus: no files, so no folder for them.
      .sync(
          "set_temp_dir_path",
          [](CommandContext&, Invocation& call, Icon, std::optional<std::string>) {
            // The rid is still read as an Icon although it isn't used, so an unknown one is
            // refused before this answer.
            call.resolve(nullptr);
          },
          Required<Icon>{"rid"}, Optional<std::string>{"tempDirPath"})
      // Template icons are a macOS idea.
      .sync(
          "set_icon_as_template",
          [](CommandContext&, Invocation& call, Icon, bool) { call.resolve(nullptr); },
          Required<Icon>{"rid"}, Required<bool>{"iconAsTemplate"});
  return module;
}

}  // namespace selvaro::modules

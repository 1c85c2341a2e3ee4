#pragma once

#include <array>
#include <string_view>

#include "app/program_actions.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"

namespace selvaro::program {

// Menu item ids; the menu handler compares whole ids, exactly and case-sensitively.
inline constexpr std::string_view kQuitId = "quit";
inline constexpr std::string_view kShowId = "show";
inline constexpr std::string_view kHideId = "hide";

inline constexpr std::string_view kShowLabel = "Show Window";
inline constexpr std::string_view kHideLabel = "Hide to Tray";
inline constexpr std::string_view kQuitLabel = "Quit Selvaro";

// The three items in the order they are created: quit, show, hide.
std::array<shell::MenuItem, 3> createTrayItems();

// The tray menu top to bottom: show, hide, quit.
shell::Menu trayMenu(const std::array<shell::MenuItem, 3>& created);

// The tray icon's description: a copy of the default window icon, the menu, no menu on left
// click, and both handlers bound to the application. Fails without a default window icon.
shell::Result<shell::TrayIconSpec> describeTray(app::ProgramActions& app);

// Builds the tray in the setup step; its error is the setup step's error.
shell::Result<> buildTray(app::ProgramActions& app);

// The application-wide menu handler: quit, show and hide; every other id is left alone.
void handleMenuEvent(app::ProgramActions& app, const shell::MenuEvent& event);

// The tray icon's input handler: a left-button release over the icon does what "show" does.
void handleIconEvent(app::ProgramActions& app, const shell::TrayIconEvent& event);

}  // namespace selvaro::program

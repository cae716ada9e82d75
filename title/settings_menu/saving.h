#pragma once

// Saving the PC Settings menu's changes and carrying out what a menu action
// asks for (save, key capture, save and restart, close).

#include <string_view>

#include "title/settings_menu/menu_model.h"

namespace corvale::settings_menu {

// Writes the settings file: the registry's save, with the values that wait
// for the next start in it, replacing the file in one step (a crash leaves
// the old file or the new one). False when the file could not be written:
// the failure is logged, never thrown, and kept in the menu state for the
// panel (MenuState::save_failed) until a save works. With no settings file
// to write there is nothing to save. The menu lock must be held.
bool SaveSettings();

// Performs `result`, logged with `cause` (a command's name, "capture" or
// "capture canceled"). A restart is made only once its save worked: the
// values that wait for it would be lost otherwise. The menu lock must be
// held.
void CarryOut(const ActionResult& result, std::string_view cause);

// For tests: what a restart request calls (null: the runtime's
// RequestRestart); returns the one before.
using RestartRequest = void (*)();
RestartRequest SetRestartRequestForTesting(RestartRequest request);

// A pending text as the settings file stores it for a setting of that type:
// integers read as far as they go (clamped to 64 bits), doubles likewise,
// bools true for "1" and "true" only.
int64_t ReadLeadingInteger(std::string_view text);
double ReadLeadingDouble(std::string_view text);

}  // namespace corvale::settings_menu

#pragma once

// The fixed recipe that turns the retail front-end files of the one fitting
// disc version into the patched ones. Every check that fails throws
// PatchError with the label of its step, so a different disc version names the
// first step that did not match.

#include <array>
#include <string_view>

#include "title/quit/patch_edits.h"
#include "title/quit/patch_store.h"

namespace corvale::quit::data {

// The four texts added to every language file, in the order they are added.
struct QuitTexts {
  std::string_view folder;
  std::string_view quit_game;
  std::string_view question;
  std::string_view quit_to_desktop;
  std::string_view pc_settings;
};
extern const std::array<QuitTexts, 5> kQuitTexts;

// The files in memory, in PatchInputFiles order: the front-end map first when
// menu_items is set, then the game data file and the five language files.
// Edits them in place and gives the three item positions.
ItemPositions ApplyQuitRecipe(std::vector<Bytes>& files, bool menu_items);

}  // namespace corvale::quit::data

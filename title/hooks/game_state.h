#pragma once

// The game-state tracker: its debug settings and the listeners of the
// title's pause-state reports and map loads.

#include <string_view>
#include <vector>

#include "runtime/base/setting.h"

namespace corvale::game_state {

class GameStateSettings : public qel::SettingOwner {
 public:
  GameStateSettings();
  ~GameStateSettings() override;

  qel::Setting<bool> log_game_state;
  qel::Setting<bool> log_fov_every_call;
};

GameStateSettings& GetGameStateSettings();

using PauseListener = void (*)();
using MapLoadListener = void (*)(std::string_view map);

// Listeners are called in the order they were added; the lists are filled on
// the main thread before the title runs.
void AddPauseListener(PauseListener listener);
void AddMapLoadListener(MapLoadListener listener);
const std::vector<PauseListener>& GetPauseListeners();
const std::vector<MapLoadListener>& GetMapLoadListeners();

}  // namespace corvale::game_state

#include "title/hooks/game_state.h"

namespace corvale::game_state {

GameStateSettings::GameStateSettings()
    : qel::SettingOwner("corvale_debug"),
      log_game_state(*this, "log_game_state", false, "Debug: log map loads, pause changes and synthetic presses"),
      log_fov_every_call(*this, "log_fov_every_call", false,
                         "Debug: with log_game_state, log the main camera's FOV on every projection build") {
  log_game_state.EditConstraints().debug = true;
  log_fov_every_call.EditConstraints().debug = true;
}

GameStateSettings::~GameStateSettings() = default;

namespace {
GameStateSettings g_settings;
std::vector<PauseListener> g_pause_listeners;
std::vector<MapLoadListener> g_map_load_listeners;
}  // namespace

GameStateSettings& GetGameStateSettings() { return g_settings; }

void AddPauseListener(PauseListener listener) {
  if (listener) g_pause_listeners.push_back(listener);
}

void AddMapLoadListener(MapLoadListener listener) {
  if (listener) g_map_load_listeners.push_back(listener);
}

const std::vector<PauseListener>& GetPauseListeners() { return g_pause_listeners; }
const std::vector<MapLoadListener>& GetMapLoadListeners() { return g_map_load_listeners; }

}  // namespace corvale::game_state

#pragma once

// The game-state tracker: the shared observer of what the title is doing.
// Hook sites report world ticks with the pause state, movie frames, file
// opens (map loads) and gameplay-camera writes; the tracker keeps their time
// stamps and the current map, runs the listeners other modules hang on ticks
// and map loads, and answers queries from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/setting.h"

namespace corvale::game_state {

class GameStateSettings : public qel::SettingOwner {
 public:
  GameStateSettings();
  ~GameStateSettings() override;

  qel::Setting<bool> log_game_state;
  // Read by the field-of-view module; declared here.
  qel::Setting<bool> log_fov_every_call;
};

GameStateSettings& GetGameStateSettings();

// The title's front-end menu map.
inline constexpr char kFrontEndMap[] = "maps\\ce314ea5f3f1f99e.map";
// How long after a tick, a movie frame or a camera write "recently" lasts.
inline constexpr int64_t kRecentNs = 150'000'000;

inline constexpr uint32_t kCineManagerLiveOffset = 248;
inline constexpr uint32_t kCineManagerSkippableOffset = 196;
inline constexpr uint32_t kCineManagerSize = 252;

// Hook sites (they run on whichever guest thread reaches them).
// The game-state tick of the world tick, with the tick's paused byte.
void GameStateTickHook(uint8_t paused);
// Once per pass of the movie playback loop.
void MovieFrameHook();
// At the entry of the platform's file open by path: the guest address of the
// zero-terminated path (0: nothing). A path that names a map file (".map",
// under "maps\") becomes the current map, from "maps\" on, in lower case.
void MapLoadHook(uint32_t path);
// On the script's write of a gameplay camera variable.
void CameraWriteHook();
// A map loaded (its path from "maps\" on, in lower case): it becomes the
// current map and the map listeners hear of it. MapLoadHook ends here.
void NoteMapLoaded(const std::string& map);

// Queries, from any thread.
bool IsPaused();
bool WorldTickedRecently();
bool CameraWrittenRecently();
bool MovieFrameRecently();
// Whether both ends of [address, address + size) lie in readable, committed
// pages of the calling guest thread's address space; false for a range past
// 0xFFFFFFFF, an empty one, or without a guest thread state.
bool IsGuestRangeReadable(uint32_t address, uint32_t size);
// The guest address of the live cine manager, or 0.
uint32_t FindCineManager();
// Whether a cine manager was found; when one was and `skippable` is not null,
// it receives whether the manager lets its cutscene be skipped.
bool QueryCineManager(bool* skippable);
bool InLevel();
bool AtFrontEnd();
std::string CurrentMap();
double SecondsSinceFirstTick();
// Forgets the ticks, pause, movie frames and camera writes seen so far (the
// map and the listeners stay), as at start-up.
void ResetTicksForTesting();
bool LogEnabled();
// Forwards to the pad injector's InjectButtons.
void InjectButtons(uint16_t buttons, int32_t polls);

using TickListener = void (*)();
using MapListener = void (*)(const std::string& map);

// Listeners are called in registration order; the lists are filled on the
// main thread before the title runs.
void AddTickListener(TickListener listener);
void AddMapListener(MapListener listener);
const std::vector<TickListener>& GetTickListeners();
const std::vector<MapListener>& GetMapListeners();
// Put `listeners` in the list in place of what it held and return what it
// held: a test puts the lists back as it found them.
std::vector<TickListener> ReplaceTickListenersForTesting(std::vector<TickListener> listeners);
std::vector<MapListener> ReplaceMapListenersForTesting(std::vector<MapListener> listeners);
// Adds the load-wait module's map listener, unless it is in the list already.
void RegisterLoadWaitListener();

}  // namespace corvale::game_state

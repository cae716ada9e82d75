/*
 * Records what the title is doing from a few hooks and answers questions about it for modules such
 * as the focus watch and the field of view. The tick, movie and camera hooks leave time stamps and
 * a pause flag in atomics, while the map name has its own lock. Queries compare a stamp with the
 * clock or, for cutscenes, read the manager from guest memory through the calling thread's base.
 * Tick and map listeners run on the thread of the hook, after the state they may ask about is
 * stored.
 */
#include "title/hooks/game_state.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

#include "runtime/base/log.h"
#include "runtime/kernel/guest_services.h"
#include "title/hooks/load_waits.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/pad_inject.h"
#include "guest/core/title_data.h"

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
qel::log::LogCategory g_log("title.game_state", "The game-state tracker");

int64_t Now() { return MonotonicNs(); }

// A stamp of 0 means that the event has not happened yet; the queries test for it before they
// compare times.
std::atomic<int64_t> g_first_tick{0};
std::atomic<int64_t> g_last_tick{0};
std::atomic<bool> g_paused{false};
std::atomic<int64_t> g_last_movie_frame{0};
std::atomic<int64_t> g_last_camera_write{0};
std::atomic<int64_t> g_camera_writes{0};
std::atomic<int64_t> g_camera_window{0};
std::atomic<bool> g_cine_warned{false};

std::mutex g_map_lock;
std::string g_map;

// The lists have no lock, so listeners are to be added while no hook is walking them: a push_back
// can move the elements under a running loop.
std::vector<TickListener> g_tick_listeners;
std::vector<MapListener> g_map_listeners;

constexpr size_t kMaxPathCopy = 260;

bool Recently(const std::atomic<int64_t>& stamp) { return Now() - stamp.load(std::memory_order_relaxed) < kRecentNs; }

// Null on a thread that has no guest thread state, so the cutscene queries answer "none" there and
// map loads go unnoticed.
uint8_t* GuestBase() {
  const qel::kernel::ThreadState* thread = qel::kernel::ThreadState::Get();
  return thread != nullptr ? thread->memory_base : nullptr;
}

uint32_t ReadGuestWord(const uint8_t* base, uint32_t address) {
  // Guest words are big-endian: the bytes 00 00 00 01 load as 0x01000000 on a little-endian host
  // and swap to 1. memcpy lets the address be unaligned.
  uint32_t value;
  std::memcpy(&value, base + address, sizeof(value));
  return std::byteswap(value);
}

}  // namespace

GameStateSettings& GetGameStateSettings() { return g_settings; }

bool LogEnabled() { return g_settings.log_game_state.Get(); }

void GameStateTickHook(uint8_t paused) {
  const int64_t now = Now();
  int64_t none = 0;
  // Succeeds while the stamp is still 0, so later ticks leave the first one's time in place.
  g_first_tick.compare_exchange_strong(none, now);
  const bool is_paused = paused != 0;
  if (g_paused.exchange(is_paused) != is_paused && LogEnabled()) {
    QEL_LOG(g_log, qel::log::kInfo, "corvale: game_state: {}", is_paused ? "paused" : "unpaused");
  }
  g_last_tick.store(now);
  // Runs after the stamp and the pause flag are stored, so a listener that queries them, such as
  // the focus watch, sees this tick.
  for (TickListener listener : g_tick_listeners) listener();
}

void MovieFrameHook() { g_last_movie_frame.store(Now()); }

void MapLoadHook(uint32_t path) {
  const uint8_t* base = GuestBase();
  if (path == 0 || base == nullptr) return;
  std::string copy;
  for (size_t i = 0; i < kMaxPathCopy; ++i) {
    const char c = static_cast<char>(base[static_cast<uint32_t>(path + i)]);
    if (c == 0) break;
    // Lower-casing here lets the searches below and the front-end comparison be plain exact
    // matches.
    copy.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // The map is named from "maps\" on, whatever comes before it: "D:\Data\Maps\Intro.map" is noted
  // as "maps\intro.map". A path without that folder or without the .map ending is ignored.
  const size_t maps = copy.find("maps\\");
  if (copy.size() <= 4 || maps == std::string::npos || !copy.ends_with(".map")) return;
  NoteMapLoaded(copy.substr(maps));
}

void NoteMapLoaded(const std::string& map) {
  {
    // The lock ends with this block, before the listeners run: one that calls CurrentMap or
    // InLevel takes the same non-recursive mutex and would otherwise deadlock.
    std::lock_guard lock(g_map_lock);
    g_map = map;
  }
  if (LogEnabled()) QEL_LOG(g_log, qel::log::kInfo, "corvale: game_state: {}", "map " + map);
  for (MapListener listener : g_map_listeners) listener(map);
}

void CameraWriteHook() {
  const int64_t now = Now();
  g_last_camera_write.exchange(now);
  const int64_t count = g_camera_writes.fetch_add(1) + 1;
  // Writes add up until a second has passed since the window began; the write that ends the window
  // is counted in it, and the count then restarts at 0.
  if (now - g_camera_window.load() < 1'000'000'000) return;
  if (LogEnabled()) QEL_LOG(g_log, qel::log::kInfo, "corvale: game_state: gameplay camera writes {}/s", count);
  g_camera_writes.store(0);
  g_camera_window.store(now);
}

bool IsPaused() { return g_paused.load(); }
bool WorldTickedRecently() { return g_last_tick.load() != 0 && Recently(g_last_tick); }
bool CameraWrittenRecently() { return g_last_camera_write.load() != 0 && Recently(g_last_camera_write); }
bool MovieFrameRecently() { return g_last_movie_frame.load() != 0 && Recently(g_last_movie_frame); }

// Looks up the heap and protection at the first and the last byte, which covers a range no larger
// than one page. A size of 0 is refused, and so is a wrap: at 0xFFFFFFFF a size of 1 passes the
// bounds test and 2 does not.
bool IsGuestRangeReadable(uint32_t address, uint32_t size) {
  const qel::kernel::ThreadState* thread = qel::kernel::ThreadState::Get();
  // The last byte must not wrap past the top of the address space.
  if (thread == nullptr || thread->address_space == nullptr || size == 0 ||
      uint64_t{address} + size - 1 > 0xFFFFFFFF) {
    return false;
  }
  for (const uint32_t at : {address, address + size - 1}) {
    const qel::kernel::BaseHeap* heap = thread->address_space->LookupHeap(at);
    uint32_t protect = 0;
    uint32_t state = 0;
    if (heap == nullptr || !heap->QueryProtect(at, &protect, &state)) return false;
    if ((protect & qel::kernel::kProtectRead) == 0 || (state & qel::kernel::kStateCommitted) == 0) return false;
  }
  return true;
}

uint32_t FindCineManager() {
  const uint8_t* base = GuestBase();
  if (base == nullptr) return 0;
  const uint32_t index = ReadGuestWord(base, ::corvale::guest::core::title::kCineManagerIndex);
  // The index picks one of two manager pointers. Anything else is not used as an offset into the
  // table, and the warning is logged once rather than on each query.
  if (index >= 2) {
    if (!g_cine_warned.exchange(true)) {
      QEL_LOG(g_log, qel::log::kWarning, "corvale: game_state: unexpected cine manager index {}", index);
    }
    return 0;
  }
  const uint32_t manager = ReadGuestWord(base, ::corvale::guest::core::title::kCineManagers + 4 * index);
  // The whole manager is checked before its live word is read, because the pointer comes from
  // guest memory and may name an uncommitted page.
  if (manager == 0 || !IsGuestRangeReadable(manager, kCineManagerSize)) return 0;
  return ReadGuestWord(base, manager + kCineManagerLiveOffset) != 0 ? manager : 0;
}

bool QueryCineManager(bool* skippable) {
  const uint32_t manager = FindCineManager();
  if (manager == 0) return false;
  // Written only when a manager is live, so callers set their own default first. The base is not
  // null here, since FindCineManager has just read through it on this thread.
  if (skippable != nullptr) *skippable = GuestBase()[manager + kCineManagerSkippableOffset] != 0;
  return true;
}

bool InLevel() {
  std::lock_guard lock(g_map_lock);
  // The name is empty until the first map load, which therefore does not count as a level.
  return !g_map.empty() && g_map != kFrontEndMap;
}

bool AtFrontEnd() {
  std::lock_guard lock(g_map_lock);
  return g_map == kFrontEndMap;
}

std::string CurrentMap() {
  std::lock_guard lock(g_map_lock);
  return g_map;
}

double SecondsSinceFirstTick() {
  const int64_t first = g_first_tick.load();
  return first == 0 ? 0.0 : static_cast<double>(Now() - first) / 1e9;
}

// Clears the stamps, the pause flag and the camera count; the map, the listeners and the one-time
// index warning stay as they are.
void ResetTicksForTesting() {
  g_first_tick.store(0);
  g_last_tick.store(0);
  g_paused.store(false);
  g_last_movie_frame.store(0);
  g_last_camera_write.store(0);
  g_camera_writes.store(0);
  g_camera_window.store(0);
}

void InjectButtons(uint16_t buttons, int32_t polls) { pad_inject::InjectButtons(buttons, polls); }

void AddTickListener(TickListener listener) {
  if (listener) g_tick_listeners.push_back(listener);
}

void AddMapListener(MapListener listener) {
  if (listener) g_map_listeners.push_back(listener);
}

const std::vector<TickListener>& GetTickListeners() { return g_tick_listeners; }
const std::vector<MapListener>& GetMapListeners() { return g_map_listeners; }

// Hands back the previous list, so a test can pass it in again to restore it. The new list is
// taken as it is, without the null check of AddTickListener.
std::vector<TickListener> ReplaceTickListenersForTesting(std::vector<TickListener> listeners) {
  return std::exchange(g_tick_listeners, std::move(listeners));
}

std::vector<MapListener> ReplaceMapListenersForTesting(std::vector<MapListener> listeners) {
  return std::exchange(g_map_listeners, std::move(listeners));
}

// A second start of the application in the process keeps the listener's one
// place, as the other modules keep theirs: each map load searches once.
void RegisterLoadWaitListener() {
  if (std::ranges::find(g_map_listeners, &load_waits::LoadWaitMapListener) == g_map_listeners.end()) {
    AddMapListener(&load_waits::LoadWaitMapListener);
  }
}

}  // namespace corvale::game_state

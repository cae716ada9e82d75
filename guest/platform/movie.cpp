// Movie playback through the platform's media player, and the hold counter
// that the pause loop raises.
#include "guest/console/audio_library.h"
#include "guest/console/graphics_library.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/text.h"
#include "guest/platform/audio.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {
constexpr u32 kPathRoom = 256;
// The culling of mode 0 without flip.
constexpr u32 kCullModeDefault = 2;
}  // namespace

// Formats the file name, looks up its localised path and creates the player on it. Answers 1 only
// when a player exists afterwards; a file that is not found answers 0 before any player is asked
// for.
u32 OpenMovie(Guest& g, u32, u32 name) {
  // One frame holds three blocks in a row: the path at 0, the file name at 256 and the player
  // parameters at 512.
  GuestFrame frame(g, 2 * kPathRoom + kMovieParametersSize);
  const u32 path = frame.Locals();
  const u32 file_name = path + kPathRoom;
  const u32 parameters = file_name + kPathRoom;
  g.Write<u8>(path, 0);
  g.CallAt(AddressOf(guest::core::routine::StrFormat), file_name, guest::platform::title::kMovieNameFormat, name);
  // Only the low byte of the answer counts as the found flag.
  if ((g.Call(guest::core::routine::FindLocalisedFile, guest::platform::title::kMovieFolder, file_name, path, 0u, 0u, 0u) & 0xFF) == 0) return 0;
  // Turns the path's separators round in place, stopping at the terminator or the end of the
  // path's room, so the file name behind it is not touched.
  for (u32 at = path; at < path + kPathRoom; ++at) {
    const u8 c = g.Read<u8>(at);
    if (c == 0) break;
    if (c == '/') g.Write<u8>(at, '\\');
  }
  // Only two fields are set below; the rest of the block must read as zero, not as old stack
  // contents.
  g.Call(guest::console::routine::FillMemory, parameters, 0u, kMovieParametersSize);
  g.Write<u32>(parameters, 1);
  g.Write<u32>(parameters + offsetof(console::media::PlayerParameters, path), path);
  const s32 result = console::MediaCreatePlayer(g, g.Read<u32>(guest::core::title::kGraphicsDevice),
                                                g.Read<u32>(guest::core::title::kAudioEngine), parameters, guest::platform::title::kMoviePlayer);
  if (g.Read<u32>(guest::platform::title::kMoviePlayer) != 0 && result == 0) {
    console::PlatformMovieBegin(g);
    return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x820AFB90, OpenMovie);

// Does nothing without a player, so a second close in a row is harmless.
void CloseMovie(Guest& g) {
  const u32 player = g.Read<u32>(guest::platform::title::kMoviePlayer);
  if (player == 0) return;
  console::MediaPlayerStop(g, player, 0);
  // The global is read again after the stop; if it has become 0 the release is skipped, yet the
  // movie end and the render states below still run.
  if (const u32 still = g.Read<u32>(guest::platform::title::kMoviePlayer); still != 0) {
    console::MediaPlayerRelease(g, still);
    g.Write<u32>(guest::platform::title::kMoviePlayer, 0);
  }
  console::PlatformMovieEnd(g);
  const u32 device = g.Read<u32>(guest::core::title::kGraphicsDevice);
  console::GfxSetRenderState(g, device, console::gfx::RenderState::kDepthEnable, 1);
  g.Call(guest::console::routine::StateAt8226F5A8, device, 1u);
  console::GfxSetRenderState(g, device, console::gfx::RenderState::kCullMode, kCullModeDefault);
}
GUEST_FUNCTION(0x820AFC90, CloseMovie);

// Clearing the stopwatch word also makes later HoldCount::Raise calls do nothing, so the count
// stays 0 until a stopwatch is set again.
void MovieSystem::Shutdown(Guest& g) {
  g.Call(guest::platform::routine::CloseMovie);
  g.Write<u32>(guest::core::title::kCurrentStopwatch, 0);
  g.Write<s32>(guest::core::title::kMovieInterruptCount, 0);
}
GUEST_FUNCTION(0x820BA220, MovieSystem::Shutdown);

void HoldCount::Raise(Guest& g) {
  if (g.Read<u32>(guest::core::title::kCurrentStopwatch) == 0) return;
  g.Write<s32>(guest::core::title::kMovieInterruptCount, g.Read<s32>(guest::core::title::kMovieInterruptCount) + 1);
}
GUEST_FUNCTION(0x820BA258, HoldCount::Raise);

}  // namespace corvale::guest::platform

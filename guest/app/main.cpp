// The title's main function: the launch-data buffer, the disc-error
// callbacks, the checked start-up chain, the game loop and the shutdown.
#include <cstring>

#include "guest/app/app.h"

namespace corvale::guest::app {

namespace {

constexpr u32 kNotificationCode9 = 9;

// A start-up step succeeds when the low byte of its result is non-zero.
bool Step(Guest& g, u32 address) { return (g.Call<u32>(address) & 0xFF) != 0; }

}  // namespace

// The start-up stub hands the platform's launch text over in r3; the first
// step needs it (it is what the launch options are read from).
u32 GameMain(Guest& g, u32 launch_text) {
  std::memset(g.Host(globals::kLaunchData), 0, globals::kLaunchDataSize);
  g.Call(neighbour::kStrCpy, globals::kLaunchData, title::kDefaultLaunchText);
  g.Write<u32>(globals::kDiscErrorCallback1, address::kRunSystemPauseLoop);
  g.Write<u32>(globals::kDiscErrorCallback2, title::kDiscErrorScreen);

  if ((g.Call<u32>(neighbour::kInitLaunchText, launch_text) & 0xFF) == 0) return 0;
  for (u32 step : {neighbour::kCreateTopLevelObjects, neighbour::kSelectLanguage, neighbour::kCreateGraphicsDevice,
                   neighbour::kInitAudio, neighbour::kCreateSystemListener, neighbour::kTypedRegistryInit}) {
    // A failed step releases nothing that the steps before it started.
    if (!Step(g, step)) return 0;
  }
  g.Call(neighbour::kRecordSystemNotification, kNotificationCode9, title::kNotification9Handler);
  g.Call(address::kGameLoop);

  // Not the reverse of the start-up: the registry first, the top-level
  // objects last.
  for (u32 step : {neighbour::kTypedRegistryShutdown, neighbour::kCloseSystemListener, neighbour::kReleaseAudio,
                   neighbour::kReleaseGraphicsDevice, neighbour::kDestroyTopLevelObjects}) {
    g.Call(step);
  }
  return 1;
}
GUEST_FUNCTION(0x822601D8, GameMain);

}  // namespace corvale::guest::app

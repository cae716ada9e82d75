// The title's main function: the launch-data buffer, the disc-error
// callbacks, the checked start-up chain, the game loop and the shutdown.
#include <cstring>

#include "guest/app/app.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

constexpr u32 kNotificationCode9 = 9;

// A start-up step succeeds when the low byte of its result is non-zero.
bool Step(Guest& g, u32 address) { return (g.CallAt<u32>(address) & 0xFF) != 0; }

}  // namespace

// The start-up stub hands the platform's launch text over in r3; the first
// step needs it (it is what the launch options are read from).
u32 GameMain(Guest& g, u32 launch_text) {
  std::memset(g.Host(guest::core::title::kLaunchData), 0, globals::kLaunchDataSize);
  g.Call(guest::core::routine::StrCpy, guest::core::title::kLaunchData, guest::core::title::kEmptyText);
  g.Write<u32>(guest::core::title::kReadFailureHandler, AddressOf(guest::app::routine::RunSystemPauseLoop));
  g.Write<u32>(guest::app::title::kDiscErrorCallback2, AddressOf(guest::script::routine::NotifyDiscErrorForMainUser));

  if ((g.Call(guest::core::routine::InitLaunchText, launch_text) & 0xFF) == 0) return 0;
  for (u32 step : {AddressOf(guest::script::routine::InitTopLevelObjects), AddressOf(guest::core::routine::InitLanguage), AddressOf(guest::render::routine::CreateGraphicsDevice),
                   AddressOf(guest::platform::routine::InitAudio), AddressOf(guest::core::routine::CreateSystemListener), AddressOf(guest::app::routine::RegistryInit)}) {
    // A failed step releases nothing that the steps before it started.
    if (!Step(g, step)) return 0;
  }
  g.Call(guest::core::routine::AddNotificationHandler, kNotificationCode9, AddressOf(guest::app::routine::Notification9Handler));
  g.Call(guest::app::routine::GameLoop);

  // Not the reverse of the start-up: the registry first, the top-level
  // objects last.
  for (u32 step : {AddressOf(guest::app::routine::RegistryShutdown), AddressOf(guest::core::routine::CloseSystemListener), AddressOf(guest::platform::routine::ReleaseAudio),
                   AddressOf(guest::platform::routine::GraphicsShutdown), AddressOf(guest::script::routine::DeleteGameGlobals)}) {
    g.CallAt(step);
  }
  return 1;
}
GUEST_FUNCTION(0x822601D8, GameMain);

}  // namespace corvale::guest::app

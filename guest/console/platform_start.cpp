// The platform start-up of the title: initialisers, main function, exit-time
// table.
#include "guest/console/platform_start.h"

#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"

namespace corvale::guest::console {

u32 StartTitle(Guest& g, std::span<const Initialiser> initialisers, u32 main_routine, u32 launch_text) {
  for (const Initialiser initialiser : initialisers) initialiser(g);
  u32 result = 0;
  try {
    result = g.CallAt<u32>(main_routine, launch_text);
  } catch (const kernel::GuestThreadExit&) {
    // The runtime library's exit runs the table too: the title ends here.
    RunExitTable(g);
    throw;
  }
  RunExitTable(g);
  return result;
}

}  // namespace corvale::guest::console

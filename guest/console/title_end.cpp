// The platform routines that end the title's run: the runtime library's exit
// and the launch of a new image. Each records the end with the kernel (the
// launch text kept) and ends the calling guest thread where it stands; the
// host process goes on. The dirty-disc error screen only logs.
#include <cstring>

#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"

namespace corvale::guest::console {

namespace {

// Launch data longer than this is cut when it is recorded.
constexpr size_t kLaunchTextRoom = 1024;

[[noreturn]] void EndTitleRun(Guest& g, bool launch_new_image, u32 launch_data, u32 exit_code) {
  std::string text;
  if (launch_data != 0) {
    const char* data = reinterpret_cast<const char*>(g.Host(launch_data));
    text.assign(data, strnlen(data, kLaunchTextRoom));
  }
  kernel::TitleEnd end{kernel::TitleExitReason::kExited, launch_new_image, text, 0};
  if (Kernel* active = ActiveKernel()) {
    end.thread_id = GetCurrentThreadId(g);
    active->NoteTitleEnd(end);
  }
  QEL_LOG(PlatformLog(), log::kInfo, "kernel: the title ended its run ({}{}{})",
          launch_new_image ? "launch of a new image" : "exit", text.empty() ? "" : ", launch text: ", text);
  throw kernel::GuestThreadExit{exit_code};
}

}  // namespace

void ExitTitle(Guest& g, u32 code) { EndTitleRun(g, false, 0, code); }

void LaunchNewImage(Guest& g, u32 launch_data) { EndTitleRun(g, true, launch_data, 0); }
GUEST_FUNCTION(0x82269860, LaunchNewImage);

void ShowDirtyDiscError(Guest&, u32 user) {
  QEL_LOG(PlatformLog(), log::kWarning,
          "kernel: the game's disc could not be read (user {}); check the game files and start the game again", user);
}
GUEST_FUNCTION(0x82268F80, ShowDirtyDiscError);

}  // namespace corvale::guest::console

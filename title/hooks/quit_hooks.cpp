#include <cstring>
#include <optional>
#include <string_view>

#include "guest/console/platform.h"
#include "title/hooks/quit.h"
#include "title/hooks/replaced_bodies.h"
#include "title/hooks/system_hooks.h"

// The overrides that tell the quit items where the DG_YesNo focus goes and
// whether the title leaves for the dashboard. Apart from the system hooks so
// that the application, which uses those, does not pull in the replaced
// bodies.
namespace corvale::title::hooks {

void YesNoDialogSetFocus(PPCContext& ctx, u8* base) {
  corvale::quit::NoteYesNoFocusSwitch(ctx.r3.u32);
  YesNoSwitchFocusBody(ctx, base);
}
HOST_OVERRIDE(0x82187110, YesNoDialogSetFocus);

void LaunchNewImageHook(PPCContext& ctx, u8* base) {
  std::optional<std::string_view> launch_data;
  if (ctx.r3.u32 != 0) {
    const char* text = reinterpret_cast<const char*>(base + ctx.r3.u32);
    launch_data = std::string_view(text, ::strnlen(text, kLaunchDataSize));
  }
  corvale::quit::NoteLaunchData(launch_data);
  guest::RunBody<guest::console::LaunchNewImage>(ctx, base);
}
HOST_OVERRIDE(0x82269860, LaunchNewImageHook);

}  // namespace corvale::title::hooks

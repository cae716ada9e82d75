/*
 * Gives the bodies behind the title's overrides plain function names, so that a hook can do its
 * own work and then run what it replaced. Apart from the pad read, each function hands ctx and
 * base on unchanged: arguments arrive in the guest registers and results return the same way.
 */
#include "title/hooks/replaced_bodies.h"

#include "guest/app/movies.h"
#include "guest/console/system_services.h"
#include "guest/kit/least_forms.h"
#include "guest/script/commands/command_bodies.h"
#include "guest/script/commands/dialog_commands.h"
#include "guest/script/ops/ops.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_game_op.h"

namespace corvale::title::hooks {

// The platform's pad read: the console stand-in over the application's pads.
void XInputGetStateBody(guest::PPCContext& ctx, guest::u8* base) {
  // Register r3 carries the user index in and the status out, so the index is gone once this
  // returns.
  guest::Guest g(ctx, base);
  ctx.r3.u64 = guest::console::XInputGetState(g, ctx.r3.u32, ctx.r4.u32);
}

// No dialog-op listener is consulted here; that is left to the caller.
void DialogShowOpBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::commands::DialogShowOp>(ctx, base);
}

void DialogHideOpBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::commands::DialogHideOp>(ctx, base);
}

void PlayMovieBody(guest::PPCContext& ctx, guest::u8* base) { guest::RunBody<guest::app::PlayMovie>(ctx, base); }

void SaveMessageHoldBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::save::SaveMessageHold>(ctx, base);
}

void SaveGameOpBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::save::SaveGameOpExecute>(ctx, base);
}

// A hook that needs the op must take it from r3 before this call, as YesNoDialogSetFocus does.
void YesNoSwitchFocusBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::ops::Class119Execute>(ctx, base);
}

void LoadMapOpBody(guest::PPCContext& ctx, guest::u8* base) { guest::RunBody<guest::script::ops::LoadMapOpExecute>(ctx, base); }

void ScriptConstantOpBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::commands::TuningConstantOpExecute>(ctx, base);
}

void ScriptFloatVarReadBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::commands::ScriptFloatVarRead>(ctx, base);
}

void ScriptFloatVarWriteBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::script::commands::ScriptFloatVarWrite>(ctx, base);
}

}  // namespace corvale::title::hooks

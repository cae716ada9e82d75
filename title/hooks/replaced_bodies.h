#pragma once

// The bodies that the title's host overrides replace, callable by name. Those
// whose translation belongs to a neighbouring area that is not translated yet
// are named stand-ins here (replaced_bodies.cpp, linked into the image); the
// tests of the overrides link fakes under the same names instead.

#include "guest/kit/kit.h"

namespace corvale::title::hooks {

// The platform's pad-state wrapper: r3 = user index, r4 = guest address of a
// 16-byte pad state record; r3 = 0 when the pad was read, 1167 when none is
// connected at that index.
void XInputGetStateBody(guest::PPCContext& ctx, guest::u8* base);
// The title's script dialog show and hide op handlers: r3 = the op object.
void DialogShowOpBody(guest::PPCContext& ctx, guest::u8* base);
void DialogHideOpBody(guest::PPCContext& ctx, guest::u8* base);
// The title's full-screen movie playback: r4 = guest address of the movie's
// name; the result in r3.
void PlayMovieBody(guest::PPCContext& ctx, guest::u8* base);
// The routine that keeps the saving message up.
void SaveMessageHoldBody(guest::PPCContext& ctx, guest::u8* base);
// The script's save/profile op and load-map op: r3 = the op object.
void SaveGameOpBody(guest::PPCContext& ctx, guest::u8* base);
void LoadMapOpBody(guest::PPCContext& ctx, guest::u8* base);

// The DG_YesNo dialog's focus switch between its answers: the return-value
// op's execute (r3 = the op, r4 passed to its value element; f1 the value).
void YesNoSwitchFocusBody(guest::PPCContext& ctx, guest::u8* base);

// The script's constant op (value in f1) and camera float variable read and
// write ops (value in f1): r3 = the op object.
void ScriptConstantOpBody(guest::PPCContext& ctx, guest::u8* base);
void ScriptFloatVarReadBody(guest::PPCContext& ctx, guest::u8* base);
void ScriptFloatVarWriteBody(guest::PPCContext& ctx, guest::u8* base);

}  // namespace corvale::title::hooks

#pragma once

// The overrides of the title's script dialog show and hide ops: the
// dialog-op listeners see every op first and may swallow it.

#include "guest/kit/kit.h"

namespace corvale::title::hooks {

inline constexpr guest::u32 kDialogShowOpAddress = 0x82259630;
inline constexpr guest::u32 kDialogHideOpAddress = 0x82259258;

// r3 = the op object. With no listeners, or when none consumes the op, the
// title's handler runs with the context as it came; a consumed op is logged
// and the handler does not run.
void DialogShowHook(guest::PPCContext& ctx, guest::u8* base);
void DialogHideHook(guest::PPCContext& ctx, guest::u8* base);

}  // namespace corvale::title::hooks

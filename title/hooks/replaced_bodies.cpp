#include "title/hooks/replaced_bodies.h"

#include "guest/console/system_services.h"
#include "guest/kit/least_forms.h"

namespace corvale::title::hooks {

// The platform's pad read: the console stand-in over the application's pads.
void XInputGetStateBody(guest::PPCContext& ctx, guest::u8* base) {
  guest::Guest g(ctx, base);
  ctx.r3.u64 = guest::console::XInputGetState(g, ctx.r3.u32, ctx.r4.u32);
}

void DialogShowOpBody(guest::PPCContext& ctx, guest::u8* base) { guest::least::NotTranslated<0x82259630>(ctx, base); }

void DialogHideOpBody(guest::PPCContext& ctx, guest::u8* base) { guest::least::NotTranslated<0x82259258>(ctx, base); }

}  // namespace corvale::title::hooks

/*
 * Puts the dialog-op listeners in front of the title's show and hide handlers: both hooks share
 * one helper, which runs the title's body unless a listener consumed the op.
 */
#include "title/hooks/dialog_hooks.h"

#include "runtime/base/log.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/replaced_bodies.h"

namespace corvale::title::hooks {

namespace {

qel::log::LogCategory g_dialog_log("title.dialog_ops", "The title's dialog show and hide ops");

void OfferThenRun(dialog_ops::DialogOp op, guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body) {
  if (!dialog_ops::GetListeners().empty()) {
    // Read before the offer, because listeners get the context by reference and may change r3; the
    // log line still names the op's own object.
    const guest::u32 object = ctx.r3.u32;
    if (dialog_ops::Offer(op, object, ctx, base)) {
      QEL_LOG(g_dialog_log, qel::log::kInfo, "corvale_dialog_ops: {} op {:08X} consumed by a listener",
              op == dialog_ops::DialogOp::kShow ? "show" : "hide", object);
      return;
    }
  }
  body(ctx, base);
}

}  // namespace

void DialogShowHook(guest::PPCContext& ctx, guest::u8* base) {
  OfferThenRun(dialog_ops::DialogOp::kShow, ctx, base, &DialogShowOpBody);
}
HOST_OVERRIDE(0x82259630, DialogShowHook);

void DialogHideHook(guest::PPCContext& ctx, guest::u8* base) {
  OfferThenRun(dialog_ops::DialogOp::kHide, ctx, base, &DialogHideOpBody);
}
HOST_OVERRIDE(0x82259258, DialogHideHook);

}  // namespace corvale::title::hooks

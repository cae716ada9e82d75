/*
 * Bodies that the hooks call in place of the title's own routines: they record the argument
 * registers and answer with values a test has set. All of them work on the single object returned
 * by Fakes, so a test resets it first, then sets results or callbacks, and reads the records after
 * the guest calls.
 */
#include "title/hooks/tests/replaced_body_fakes.h"

#include <atomic>

#include "guest/console/system_services.h"
#include "title/hooks/replaced_bodies.h"

namespace corvale::title::hooks {

namespace testing {

ReplacedBodyFakes& Fakes() {
  static ReplacedBodyFakes fakes;
  return fakes;
}

// Assigning a fresh object also drops the xinput and hold callbacks, so they must be installed
// after the reset.
void ResetFakes() { Fakes() = {}; }

void UseConsolePadRead() {
  // Takes the user from r3 and the state's address from r4, and returns the result in r3, like the
  // body it serves.
  Fakes().xinput = [](guest::PPCContext& c, guest::u8* b) {
    guest::Guest g(c, b);
    c.r3.u64 = guest::console::XInputGetState(g, c.r3.u32, c.r4.u32);
  };
}

}  // namespace testing

void XInputGetStateBody(guest::PPCContext& ctx, guest::u8* base) {
  testing::ReplacedBodyFakes& fakes = testing::Fakes();
  // The counter is a plain int in the struct; atomic_ref lets pad reads on several threads count
  // without losing one.
  std::atomic_ref(fakes.xinput_calls).fetch_add(1);
  if (fakes.xinput) {
    fakes.xinput(ctx, base);
  } else {
    ctx.r3.u64 = 1167;
  }
}

void DialogShowOpBody(guest::PPCContext& ctx, guest::u8*) { testing::Fakes().shown.push_back(ctx.r3.u32); }
void DialogHideOpBody(guest::PPCContext& ctx, guest::u8*) { testing::Fakes().hidden.push_back(ctx.r3.u32); }

void PlayMovieBody(guest::PPCContext& ctx, guest::u8*) {
  testing::Fakes().movies.push_back(ctx.r4.u32);
  ctx.r3.u64 = testing::Fakes().movie_result;
}

void SaveMessageHoldBody(guest::PPCContext&, guest::u8*) {
  ++testing::Fakes().holds;
  if (testing::Fakes().hold) testing::Fakes().hold();
}

void SaveGameOpBody(guest::PPCContext& ctx, guest::u8*) {
  testing::Fakes().save_ops.push_back(ctx.r3.u32);
  ctx.r3.u64 = testing::Fakes().save_op_result;
}

void LoadMapOpBody(guest::PPCContext& ctx, guest::u8*) { testing::Fakes().load_map_ops.push_back(ctx.r3.u32); }

void YesNoSwitchFocusBody(guest::PPCContext& ctx, guest::u8*) { testing::Fakes().focus_switches.push_back(ctx.r3.u32); }

void ScriptConstantOpBody(guest::PPCContext& ctx, guest::u8*) {
  testing::Fakes().constant_ops.push_back(ctx.r3.u32);
  // A floating-point result goes back in f1, not in r3.
  ctx.f[1] = testing::Fakes().constant_value;
}

void ScriptFloatVarReadBody(guest::PPCContext& ctx, guest::u8*) {
  testing::Fakes().var_reads.push_back(ctx.r3.u32);
  ctx.f[1] = testing::Fakes().var_value;
}

void ScriptFloatVarWriteBody(guest::PPCContext& ctx, guest::u8*) { testing::Fakes().var_writes.push_back(ctx.f[1]); }

}  // namespace corvale::title::hooks

/*
 * Runs in place of three of the title's script ops and hands on to the title's own bodies, except
 * when an aim-assist constant is forced to 0. The constant hook judges an op by its describe text
 * and keeps the verdict in a mutex-guarded map, so an op whose bytes have not changed is not
 * described again. The camera hooks run the title's body and report to the counters in
 * script_op_state, which also supplies the flags.
 */
#include "title/hooks/script_op_hooks.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/base/log.h"
#include "title/hooks/guest_call.h"
#include "title/hooks/replaced_bodies.h"

namespace corvale::title::hooks {

namespace {

using OpBytes = std::array<guest::u8, kConstantOpCompareSize>;

struct Classified {
  OpBytes bytes;
  bool aim_assist;
};

std::mutex g_cache_lock;
// Keyed by the op's guest address. The address alone does not prove that it is still the same op,
// so a hit also needs equal bytes.
std::unordered_map<guest::u32, Classified> g_cache;

bool IsAimAssistText(const std::string& text) {
  for (const char* name : {"AimAssistHeadingScale", "AimAssistPitchScale", "AimAssistClamp"}) {
    if (text.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void ConstantOpHook(guest::PPCContext& ctx, guest::u8* base) {
  const ScriptOpFlags flags = GetScriptOpFlags();
  // With both flags off, neither the lock nor the describe routine is touched.
  if (!flags.force_aim_assist_off && !flags.debug_log) {
    ScriptConstantOpBody(ctx, base);
    return;
  }
  const guest::u32 op = ctx.r3.u32;
  OpBytes bytes;
  std::memcpy(bytes.data(), base + op, bytes.size());
  bool aim_assist = false;
  bool known = false;
  {
    std::lock_guard lock(g_cache_lock);
    const auto it = g_cache.find(op);
    if (it != g_cache.end() && it->second.bytes == bytes) {
      known = true;
      aim_assist = it->second.aim_assist;
    }
  }
  if (!known) {
    // The describe routine runs on this thread's context without the lock.
    const std::string text = CallGuestTextRoutine(ctx, base, kConstantDescribeAddress, op);
    aim_assist = IsAimAssistText(text);
    if (aim_assist || flags.debug_log) {
      QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: constant op {:08X} '{}'{}", op, text,
              aim_assist ? " (aim assist)" : "");
    }
    std::lock_guard lock(g_cache_lock);
    // The lock was free during the describe call, so another thread may have stored this op
    // meanwhile. The assignment replaces that entry, or a stale one whose bytes differ.
    g_cache[op] = {bytes, aim_assist};
  }
  if (aim_assist && flags.force_aim_assist_off) {
    ctx.f[1] = 0.0;
    NoteAimAssistZeroed();
    return;
  }
  ScriptConstantOpBody(ctx, base);
}
HOST_OVERRIDE(0x8224CC00, ConstantOpHook);

void CameraVarReadHook(guest::PPCContext& ctx, guest::u8* base) {
  guest::Guest g(ctx, base);
  const guest::u32 op = ctx.r3.u32;
  const guest::u32 index = g.Read<guest::u32>(op + kCameraVarIndexOffset);
  // Index 26 with view code 0 or 1 counts, with view code 2 it does not. This does not depend on
  // debug logging.
  if (index == kGameplayCameraVar && g.Read<guest::u32>(op + kCameraVarViewOffset) <= 1) NoteGameplayCameraRead();
  ScriptFloatVarReadBody(ctx, base);
  if (GetScriptOpFlags().debug_log) NoteCameraVarRead(index, static_cast<float>(ctx.f[1]));
}
HOST_OVERRIDE(0x822597E0, CameraVarReadHook);

void CameraVarWriteHook(guest::PPCContext& ctx, guest::u8* base) {
  guest::Guest g(ctx, base);
  // Index and value are taken before the body, which may overwrite r3 and f1. The read hook takes
  // f1 afterwards, since there it is the body's result.
  const guest::u32 index = g.Read<guest::u32>(ctx.r3.u32 + kCameraVarIndexOffset);
  const float value = static_cast<float>(ctx.f[1]);
  ScriptFloatVarWriteBody(ctx, base);
  if (GetScriptOpFlags().debug_log) NoteCameraVarWrite(index, value);
}
HOST_OVERRIDE(0x822599C8, CameraVarWriteHook);

void ResetScriptOpHooksForTesting() {
  {
    std::lock_guard lock(g_cache_lock);
    g_cache.clear();
  }
  ResetScriptOpCountersForTesting();
}

}  // namespace corvale::title::hooks

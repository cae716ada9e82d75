// Fade records: a value driven between the script layer's two bounds over a
// number of ticks, with a completion element fired once when the fade ends.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/script/elements/float_firing.h"

namespace corvale::guest::script::elements {

namespace {

// FadeRecord fields.
constexpr u32 kActive = 0, kRising = 1, kSkipFirstTick = 2, kCallerByte = 3, kStepBase = 4, kRemaining = 8, kValue = 12,
              kCallerWord = 16, kCallerFloat = 20, kCompletion = 24, kCompletionHandle = 28, kCompletionFloat = 32;
// A holder's element word: a holder without an element is not kept.
constexpr u32 kHolderElement = 8;

float D0(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float D1(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }

}  // namespace

// (record, rising, reset value, caller's byte, caller's word, an unread
// word, duration, completion holder); the handle is stacked as the ninth
// argument and the caller's float and the completion float come in f1, f2
// (past the eight arguments a typed body takes).
void StartFade(Guest& g, u32 record, u32 rising, u32 reset, u32 byte, u32 word, u32, s32 duration, u32 holder) {
  const u32 handle = ReadStackArgument(g, 8);
  const float caller_float = static_cast<float>(g.ctx.f[1]), completion_float = static_cast<float>(g.ctx.f[2]);
  const bool up = static_cast<u8>(rising) != 0;
  g.Write<u8>(record + kRising, up ? 1 : 0);
  g.Write<u8>(record + kSkipFirstTick, up ? 0 : 1);
  if (static_cast<u8>(reset) != 0) g.Write<float>(record + kValue, up ? D0(g) : D1(g));
  g.Write<u8>(record + kActive, 1);
  g.Write<s32>(record + kRemaining, duration);
  g.Write<float>(record + kCallerFloat, caller_float);
  g.Write<u32>(record + kCallerWord, word);
  g.Write<u8>(record + kCallerByte, static_cast<u8>(byte));
  const s32 base = static_cast<s32>(static_cast<u32>(duration) - 2 * g.Read<u32>(guest::core::title::kTicksPerFrame));
  g.Write<s32>(record + kStepBase, base < 0 ? 0 : base);
  g.Write<u32>(record + kCompletion, holder != 0 && g.Read<u32>(holder + kHolderElement) != 0 ? holder : 0);
  g.Write<u32>(record + kCompletionHandle, handle);
  g.Write<float>(record + kCompletionFloat, completion_float);
}
GUEST_FUNCTION(0x8217DA90, StartFade);

// (record, delta) -> 1 while the fade goes on, 0 when inactive or just
// ended. The completion holder is cleared before it fires, so it fires once.
u32 TickFade(Guest& g, u32 record, s32 delta) {
  if (g.Read<u8>(record + kActive) == 0) return 0;
  if (g.Read<u8>(record + kSkipFirstTick) != 0) {
    g.Write<u8>(record + kSkipFirstTick, 0);
    return 1;
  }
  const s32 remaining = static_cast<s32>(static_cast<u32>(g.Read<s32>(record + kRemaining)) - static_cast<u32>(delta));
  g.Write<s32>(record + kRemaining, remaining);
  const s32 base = g.Read<s32>(record + kStepBase);
  const float step = base <= 0 ? D0(g) : static_cast<float>(delta) / static_cast<float>(base);
  const float value = g.Read<float>(record + kValue);
  if (g.Read<u8>(record + kRising) == 0) {
    const float next = value - step;
    g.Write<float>(record + kValue, next < 0.0f ? D0(g) : next);
    if (remaining > 0) return 1;
    g.Write<float>(record + kValue, D0(g));
    g.Write<u8>(record + kActive, 0);
  } else {
    const float next = value + step;
    g.Write<float>(record + kValue, next > D1(g) ? D1(g) : next);
    if (remaining > 0) return 1;
    g.Write<float>(record + kValue, D1(g));
  }
  g.Write<u8>(record + kCallerByte, 0);
  if (const u32 holder = g.Read<u32>(record + kCompletion); holder != 0) {
    g.Write<u32>(record + kCompletion, 0);
    const u32 object = core::ResolveHandle(g, g.Read<u32>(record + kCompletionHandle));
    FireFloatHolder(g, holder, object, g.Read<float>(record + kCompletionFloat), D0(g), D0(g), D0(g));
  }
  return 0;
}
GUEST_FUNCTION(0x8217DB40, TickFade);

}  // namespace corvale::guest::script::elements

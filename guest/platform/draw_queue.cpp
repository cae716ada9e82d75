#include "guest/platform/draw_queue.h"

#include <atomic>

#include "guest/core/memory.h"
#include "guest/effects/shader_param_set.h"
#include "runtime/base/log.h"

namespace corvale::guest::platform {

namespace {

namespace set = effects::shader_param_set;
namespace q = draw_queue;

qel::log::LogCategory g_log("guest.platform.queues", "Draw queues");

// Lets every active participant named by the entries of one bucket and pass
// draw with `draw`. The participant number comes from loaded material data:
// a number past the participants table is skipped like an empty slot.
template <class Draw>
void RunBucket(Guest& g, u32 queue, u32 bucket, u32 pass, Draw draw) {
  if (g.Read<u8>(queue + q::kEnabled) == 0) return;
  const u32 list = g.Read<u32>(queue + q::kBuckets + 4 * bucket);
  if (list == 0) return;
  const u32 entries = g.Read<u32>(set::StageEntry(list, pass) + set::kStageBindings);
  for (u32 i = 0; i < core::CountedArrayCount(g, entries); ++i) {
    const u32 n = g.Read<u16>(entries + set::kBindingElementSize * i + set::kBindingElementSource);
    const u32 participants = g.Read<u32>(queue + q::kParticipants);
    if (n >= core::CountedArrayCount(g, participants)) {
      static std::atomic<bool> logged{false};
      if (!logged.exchange(true)) {
        QEL_LOG(g_log, qel::log::kWarning, "corvale: a draw entry names participant {} of {}; skipped", n,
                core::CountedArrayCount(g, participants));
      }
      continue;
    }
    const u32 object = g.Read<u32>(participants + 4 * n);
    if (object == 0) continue;
    if ((g.CallVirtual<u32>(object, participant::kIsActive) & 0xFF) != 0) draw(object);
  }
}

}  // namespace

void DrawQueueRunBucket(Guest& g, u32 queue, u32 bucket, u32 pass) {
  RunBucket(g, queue, bucket, pass, [&](u32 object) { g.CallVirtual(object, participant::kDraw); });
}
GUEST_FUNCTION(0x820DE8F0, DrawQueueRunBucket);

void DrawQueueRunBucketWithArgs(Guest& g, u32 queue, u32 a, u32 b, u32 bucket, u32 pass) {
  RunBucket(g, queue, bucket, pass, [&](u32 object) { g.CallVirtual(object, participant::kDrawWithArgs, a, b); });
}

void DrawQueueRunBucketWithArg(Guest& g, u32 queue, u32 a, u32 bucket, u32 pass) {
  RunBucket(g, queue, bucket, pass, [&](u32 object) { g.CallVirtual(object, participant::kDrawWithArg, a); });
}

void DrawQueueRefresh(Guest& g, u32 queue) {
  const u32 kept = g.Read<u16>(queue + q::kFlags) & 9;
  switch (g.Read<s32>(queue + q::kMode)) {
    case 0:
      g.Write<u32>(queue + q::kResetWord1, 0);
      g.Write<u16>(queue + q::kFlags, static_cast<u16>(kept | 0x16));
      break;
    case 1:
      g.Write<u8>(queue + q::kForcedByte, 1);
      g.Write<u32>(queue + q::kResetWord2, 0);
      g.Write<u16>(queue + q::kStateShort, 7);
      g.Write<u16>(queue + q::kFlags, static_cast<u16>(kept | 0x10));
      break;
    case 2:
      g.Write<u16>(queue + q::kFlags, static_cast<u16>(kept | 0x10));
      break;
    case 4:
      g.Write<u16>(queue + q::kStateShort, g.Read<u16>(queue + q::kStateShort) | 1);
      g.Write<u8>(queue + q::kForcedByte, 1);
      g.Write<u16>(queue + q::kFlags, static_cast<u16>(kept));
      break;
    case 5:
      g.Write<u16>(queue + q::kFlags, static_cast<u16>(kept));
      break;
    default:
      break;
  }
  if ((g.Read<u16>(queue + q::kFlags) & 1) == 0) g.Write<u16>(queue + q::kFlags, 0);
  g.Write<u8>(queue + q::kEnabled, 0);
  // Every participant is asked, even after one answered that it is active.
  const u32 participants = g.Read<u32>(queue + q::kParticipants);
  const u32 count = participants == 0 ? 0 : g.Read<u32>(participants - 4);
  for (u32 i = 0; i < count; ++i) {
    const u32 object = g.Read<u32>(participants + 4 * i);
    if (object == 0) continue;
    if ((g.CallVirtual<u32>(object, participant::kIsActive) & 0xFF) != 0) g.Write<u8>(queue + q::kEnabled, 1);
  }
}

// DrawCommand::Submit (command, context, view, drawable, pass, bucket, word
// A, word B; word C, word D on the stack) -> command: the eight words, then
// the drawable's entries of that list and stage prepared (slot 15 with the
// context) and drawn (slot 17 with the context and the view) when it draws.
u32 DrawCommandSubmit(Guest& g, u32 command, u32 context, u32 view, u32 drawable, u32 pass, u32 bucket, u32 word_a,
                      u32 word_b) {
  const u32 word_c = g.Read<u32>(g.ctx.r1.u32 + 84);
  const u32 word_d = g.Read<u32>(g.ctx.r1.u32 + 92);
  const u32 words[8] = {drawable, pass, bucket, word_a, word_b, view, word_c, word_d};
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(command + 4 * i, words[i]);
  if (drawable != 0 && g.Read<u8>(drawable + q::kEnabled) != 0) {
    DrawQueueRunBucketWithArg(g, drawable, context, pass, bucket);
    DrawQueueRunBucketWithArgs(g, drawable, context, view, pass, bucket);
  }
  return command;
}
GUEST_FUNCTION(0x820EBC28, DrawCommandSubmit);

}  // namespace corvale::guest::platform

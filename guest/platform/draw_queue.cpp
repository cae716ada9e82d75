#include "guest/kit/log_once.h"
#include "guest/platform/draw_queue.h"

#include <array>
#include <mutex>

#include "guest/core/memory.h"
#include "guest/effects/shader_param_set.h"
#include "guest/kit/varargs.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/handles.h"

namespace corvale::guest::platform {

namespace {

namespace set = effects::shader_param_set;

// Lets every active participant named by the entries of one bucket and pass
// draw with `draw`. The participant number comes from loaded material data:
// a number past the participants table is skipped like an empty slot.
template <class Draw>
void RunBucket(Guest& g, u32 queue, u32 bucket, u32 pass, Draw draw) {
  if (g.At<DrawQueue>(queue).enabled == 0) return;
  const u32 list = g.Read<u32>(queue + offsetof(DrawQueue, buckets) + 4 * bucket);
  if (list == 0) return;
  const u32 entries = g.Read<u32>(set::StageEntry(list, pass) + offsetof(set::Stage, bindings));
  for (u32 i = 0; i < core::CountedArrayCount(g, entries); ++i) {
    const u32 n = g.Read<u16>(entries + set::kBindingElementSize * i + offsetof(set::BindingElement, source));
    const u32 participants = g.At<DrawQueue>(queue).participants;
    if (n >= core::CountedArrayCount(g, participants)) {
      GUEST_LOG_ONCE(kWarning, "corvale: a draw entry names participant {} of {}; skipped", n,
                     core::CountedArrayCount(g, participants));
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

// The model draws know this routine as their follow-up: the queue their
// node's slot 38 gives, run with the render context for bucket 2, pass 0.
void DrawQueueRunBucketWithArg(Guest& g, u32 queue, u32 a, u32 bucket, u32 pass) {
  RunBucket(g, queue, bucket, pass, [&](u32 object) { g.CallVirtual(object, participant::kDrawWithArg, a); });
}
GUEST_FUNCTION(0x820DE818, DrawQueueRunBucketWithArg);

void DrawQueueRefresh(Guest& g, u32 queue) {
  const u32 kept = g.At<DrawQueue>(queue).flags & 9;
  switch (g.At<DrawQueue>(queue).mode) {
    case 0:
      g.At<DrawQueue>(queue).reset_word1 = 0;
      g.At<DrawQueue>(queue).flags = static_cast<u16>(kept | 0x16);
      break;
    case 1:
      g.At<DrawQueue>(queue).forced_byte = 1;
      g.At<DrawQueue>(queue).reset_word2 = 0;
      g.At<DrawQueue>(queue).state_short = 7;
      g.At<DrawQueue>(queue).flags = static_cast<u16>(kept | 0x10);
      break;
    case 2:
      g.At<DrawQueue>(queue).flags = static_cast<u16>(kept | 0x10);
      break;
    case 4:
      g.At<DrawQueue>(queue).state_short = g.At<DrawQueue>(queue).state_short | 1;
      g.At<DrawQueue>(queue).forced_byte = 1;
      g.At<DrawQueue>(queue).flags = static_cast<u16>(kept);
      break;
    case 5:
      g.At<DrawQueue>(queue).flags = static_cast<u16>(kept);
      break;
    default:
      break;
  }
  if ((g.At<DrawQueue>(queue).flags & 1) == 0) g.At<DrawQueue>(queue).flags = 0;
  g.At<DrawQueue>(queue).enabled = 0;
  // Every participant is asked, even after one answered that it is active.
  const u32 participants = g.At<DrawQueue>(queue).participants;
  const u32 count = participants == 0 ? 0 : g.Read<u32>(participants - 4);
  for (u32 i = 0; i < count; ++i) {
    const u32 object = g.Read<u32>(participants + 4 * i);
    if (object == 0) continue;
    if ((g.CallVirtual<u32>(object, participant::kIsActive) & 0xFF) != 0) g.At<DrawQueue>(queue).enabled = 1;
  }
}

// DrawCommand::Submit (command, context, view, drawable, pass, bucket, word
// A, word B; word C, word D on the stack) -> command: the eight words, then
// the drawable's entries of that list and stage prepared (slot 15 with the
// context) and drawn (slot 17 with the context and the view) when it draws.
u32 DrawCommandSubmit(Guest& g, u32 command, u32 context, u32 view, u32 drawable, u32 pass, u32 bucket, u32 word_a,
                      u32 word_b) {
  const u32 word_c = ReadStackArgument(g, 8);
  const u32 word_d = ReadStackArgument(g, 9);
  const u32 words[8] = {drawable, pass, bucket, word_a, word_b, view, word_c, word_d};
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(command + 4 * i, words[i]);
  if (drawable != 0 && g.At<DrawQueue>(drawable).enabled != 0) {
    g.Call(guest::platform::routine::DrawQueueRunBucketWithArg, drawable, context, pass, bucket);
    DrawQueueRunBucketWithArgs(g, drawable, context, view, pass, bucket);
  }
  return command;
}
GUEST_FUNCTION(0x820EBC28, DrawCommandSubmit);

namespace {
inline constexpr u32 kRecordCount = 32;      // frame view record: u32
inline constexpr u32 kRecordBuffer = 36;     // u32: 56-byte records, made on first use in a frame
inline constexpr u32 kFrameWord = 10332;     // u32 copied into each record
inline constexpr u32 kRecordCapacity = 96;   // frame limits: records per frame
inline constexpr u32 kRecordSize = 56;
inline constexpr u32 kRecordPass = 42;       // u8
inline constexpr u32 kRecordBucket = 43;     // u8
inline constexpr u32 kRecordNext = 52;       // u32: next record of the same key
inline constexpr u32 kKeyOverride = 8, kKeyHead = 12, kKeyPass = 20, kKeyFlags = 24;
inline constexpr u32 kQueueHandle = 92;

// An object handle's object, or 0 when its slot holds another handle.
u32 ResolveHandle(Guest& g, u32 handle) { return handles::Resolve(g, handle); }

// The capacities the last record buffers were made for, by buffer address
// (the frame record has no room to keep it).
struct MadeBuffer {
  u32 buffer = 0, capacity = 0;
};
std::mutex made_mutex;
std::array<MadeBuffer, 16> made_buffers;
u32 next_made = 0;

void RememberBuffer(u32 buffer, u32 capacity) {
  std::lock_guard lock(made_mutex);
  for (MadeBuffer& m : made_buffers) {
    if (m.buffer == buffer) m = {};
  }
  made_buffers[next_made] = {buffer, capacity};
  next_made = (next_made + 1) % made_buffers.size();
}

// The capacity a buffer was made for; a buffer made elsewhere has the
// capacity read now.
u32 MadeCapacity(u32 buffer, u32 capacity_now) {
  std::lock_guard lock(made_mutex);
  for (const MadeBuffer& m : made_buffers) {
    if (m.buffer == buffer) return m.capacity;
  }
  return capacity_now;
}
}  // namespace

// The record is built through the title's draw-record builder with: word 0
// a5, source the drawable (or 0), resource the attached object, flags a6,
// sort a8, the two floats, then the stack words s9 (last key), s10 (index
// list), s11 (ordered), the bytes {pass, bucket, s12's two bytes} and the
// frame word. A record past the capacity the buffer was made for is refused.
u32 QueueDrawRecord(Guest& g, const DrawRecordRequest& r) {
  if ((g.Read<u32>(r.key + kKeyFlags) & 0x80) != 0 && (r.flags & 0x04) != 0) return 0;
  const u32 count = g.Read<u32>(r.frame + kRecordCount);
  const u32 capacity = g.Read<u32>(g.Read<u32>(guest::core::title::kCameraSettings) + kRecordCapacity);
  if (count >= capacity) return 0;
  const u32 pass = g.Read<u32>(r.key + kKeyPass);
  u32 drawable = r.drawable;
  if (drawable != 0) {
    const u32 list = g.Read<u32>(drawable + offsetof(DrawQueue, buckets) + 4 * pass);
    const bool work = list != 0 && g.Read<u32>(list + 28 * r.bucket + 20) != 0 &&
                      g.Read<u32>(list + 28 * r.bucket + 104) != 0;
    if (!work) drawable = 0;
  }
  u32 attached = 0;
  if (drawable != 0) {
    attached = g.Read<u32>(r.key + kKeyOverride);
    if (attached == 0) attached = ResolveHandle(g, g.Read<u32>(drawable + kQueueHandle));
  }
  u32 buffer = g.Read<u32>(r.frame + kRecordBuffer);
  if (buffer == 0) {
    const u64 bytes = u64{capacity} * kRecordSize;
    const u32 size = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
    buffer = g.CallVirtual<u32>(g.Read<u32>(guest::core::title::kRecordAllocator), 4, size, 0u, 0u, -1);
    g.Write<u32>(r.frame + kRecordBuffer, buffer);
    if (buffer == 0) return 0;
    RememberBuffer(buffer, capacity);
  } else if (count >= MadeCapacity(buffer, capacity)) {
    return 0;  // the buffer was made for fewer records than the capacity now reads
  }
  g.Write<u32>(r.frame + kRecordCount, count + 1);
  const u32 record = buffer + kRecordSize * count;
  {
    // The builder takes eight arguments past the eighth (positions 8..15);
    // the last four run on into the first locals, the record follows them.
    constexpr u32 kStacked = StackArgumentFrameLocals(15);
    GuestFrame frame(g, kStacked + kRecordSize);
    const u32 built = frame.Locals() + kStacked;
    const u32 stack[8] = {r.s9, r.s10, r.s11, pass & 0xFF, r.bucket & 0xFF, r.s12 >> 8 & 0xFF, r.s12 & 0xFF,
                          g.Read<u32>(r.frame + kFrameWord)};
    for (u32 i = 0; i < 8; ++i) WriteStackArgument(g, frame, 8 + i, stack[i]);
    g.Call(guest::objects::routine::DrawBatchRecordSet, built, r.a5, drawable, attached, r.a6, r.a8, r.f1, r.f2);
    for (u32 i = 0; i < kRecordSize; i += 4) g.Write<u32>(record + i, g.Read<u32>(built + i));
  }
  if (drawable != 0) {
    g.Call(guest::platform::routine::DrawQueueRunBucketWithArg, drawable, r.frame, u32{g.Read<u8>(record + kRecordPass)},
           u32{g.Read<u8>(record + kRecordBucket)});
  }
  g.Write<u32>(record + kRecordNext, g.Read<u32>(r.key + kKeyHead));
  g.Write<u32>(r.key + kKeyHead, record);
  return 1;
}

// The render layers' submit is this queue: the render context is the frame
// view record, the layer its draw key and the instance the drawable, with
// the instance's u16 flags, its word, the layer word, A (the bucket) and B in
// r6..r10, F1 and F2, and C, D, E and the request's u16 flags stacked. It
// answers the byte that the layer submissions OR together.
void RenderLayerSubmitBody(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  DrawRecordRequest r{};
  r.frame = ctx.r3.u32;
  r.key = ctx.r4.u32;
  r.drawable = ctx.r5.u32;
  r.flags = ctx.r6.u32 & 0xFFFF;
  r.a5 = ctx.r7.u32;
  r.a6 = ctx.r8.u32;
  r.bucket = ctx.r9.u32;
  r.a8 = ctx.r10.u32;
  r.s9 = ReadStackArgument(g, 8);
  r.s10 = ReadStackArgument(g, 9);
  r.s11 = ReadStackArgument(g, 10);
  r.s12 = ReadStackArgument(g, 11) & 0xFFFF;
  EnterScalarFloatMode(ctx);
  r.f1 = static_cast<float>(ctx.f[1]);
  r.f2 = static_cast<float>(ctx.f[2]);
  ctx.r3.u64 = QueueDrawRecord(g, r) & 0xFF;
}
GUEST_FUNCTION(0x820EB9B0, RenderLayerSubmitBody);

}  // namespace corvale::guest::platform

// Multi-part model nodes: the detail choice with its three radius entry
// points, the release of every part buffer and the per-frame draw.
#include <bit>
#include <cmath>

#include "guest/input/nodes/model_common.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::input::nodes {

namespace {

using detail::ResolveAt;

// Chooses how finely each part of a model node is built, frees the part buffers and draws the
// node. A node has room for four parts, each with a 16-byte record in group A, another in group B,
// and a detail count, laid out back to back: 556 + 64 is 620 and 620 + 64 is 684. The stored count
// ties the routines together: a new choice releases both records of the part, and a full release
// sets the count to zero so that the next choice starts afresh.
constexpr u32 kPosition = 64, kStamp = 124, kDefinition = 240, kSubmitWord = 412, kAttached = 416;
constexpr u32 kBufferA = 556, kBufferB = 620, kCounts = 684;
constexpr u32 kMaxParts = 4;

// A record counts as live when its words at 0, 8 and 12 are all nonzero; the word at 4 is not
// looked at.
bool Live(const Guest& g, u32 record) {
  return g.Read<u32>(record) != 0 && g.Read<u32>(record + 8) != 0 && g.Read<u32>(record + 12) != 0;
}

// Unbiased base-2 exponent from the bits of a single, 0 when negative.
s32 Exponent(float value) {
  // 6.0 gives 2 and 0.25 gives -2, returned as 0. The 0xFF mask drops the sign bit, and a zero
  // value yields -127, so it also returns 0.
  const s32 e = static_cast<s32>((std::bit_cast<u32>(value) >> 23) & 0xFF) - 127;
  return e < 0 ? 0 : e;
}

// The part count the definition reports, at most the four part records.
u32 PartCount(Guest& g, u32 def) {
  const s32 parts = g.CallVirtual<s32>(def, 19);
  // The signed test comes first, because a negative count cast to unsigned would otherwise be
  // taken for four parts.
  return parts <= 0 ? 0 : (static_cast<u32>(parts) > kMaxParts ? kMaxParts : static_cast<u32>(parts));
}

}  // namespace

// Halves the detail each time the viewer's distance beyond the radius doubles relative to that
// radius. With full 1024, radius 10 and a viewer 50 away, the quotient is 4, the exponents are 10
// and 2, and the result is 1 << 8, or 256. At 650 away the quotient is 64, the level is 16, and
// the floor raises it to 32.
s32 PartModelChooseDetail(Guest& g, u32 node, s32 part, u32 viewer, u32 centre, float radius) {
  const u32 def = g.Read<u32>(node + kDefinition);
  const s32 full = g.CallVirtual<s32>(def, 21);
  if (g.CallVirtual<u32>(def, 20, part) == 0 || g.CallVirtual<u32>(def, 24) == 0) return full;
  float squares = 0;
  for (u32 i = 0; i < 3; ++i) {
    const float delta = g.Read<float>(viewer + 288 + 4 * i) - g.Read<float>(centre + 4 * i);
    squares = squares + delta * delta;
  }
  const float over = std::sqrt(squares) - radius;
  // Written as a negated comparison so that a NaN distance also gets full detail, as a viewer
  // inside the radius does.
  if (!(over > detail::TitleFloat(g, guest::core::title::kFloatZero))) return full;
  // Only parts 0 to 3 have records.
  if (part < 0 || static_cast<u32>(part) >= kMaxParts) return full;
  const u32 i = static_cast<u32>(part);
  const u32 count_at = node + kCounts + 4 * i;
  // A viewer with neither 0x1 nor 0x4 set takes the count of a live B record as it is. This keeps
  // such a view from releasing buffers that are in use at another detail.
  if ((g.Read<u32>(viewer + 4) & 0x5) == 0 && Live(g, node + kBufferB + 16 * i) && g.Read<s32>(count_at) > 0) {
    return g.Read<s32>(count_at);
  }
  const float quotient = over / radius;
  const s32 e1 = Exponent(quotient), e2 = Exponent(static_cast<float>(full));
  const s32 shift = e2 - e1 >= 0 ? e2 - e1 : 0;
  // The 64-bit type keeps 1 << 31 positive for a full count that rounds up to 2^31 as a float.
  const s64 level = shift >= 32 ? 0 : (s64{1} << shift);
  s32 result;
  if (level <= 32) {
    result = 32;
  } else if (level >= full) {
    result = full;
  } else {
    result = static_cast<s32>(level);
  }
  // Both records belong to the old count, so they are released before the new count replaces it.
  if (result != g.Read<s32>(count_at)) {
    g.Call(guest::render::routine::SurfaceCacheEntryRelease, node + kBufferB + 16 * i);
    g.Call(guest::render::routine::SurfaceCacheEntryRelease, node + kBufferA + 16 * i);
  }
  g.Write<s32>(count_at, result);
  return result;
}
GUEST_FUNCTION(0x8211A730, PartModelChooseDetail);

s32 DetailForSizedNode(Guest& g, u32 node, s32 part, u32 viewer) {
  const float radius = g.Read<float>(node + 96) * g.Read<float>(node + 100);
  return g.Call(guest::input::routine::PartModelChooseDetail, node, part, viewer, node + kPosition, radius);
}
GUEST_FUNCTION(0x8211B818, DetailForSizedNode);

s32 DetailForRadiusNodeA(Guest& g, u32 node, s32 part, u32 viewer) {
  const float radius = g.Read<float>(guest::core::title::kFloatHalf) * g.Read<float>(node + 944);
  return g.Call(guest::input::routine::PartModelChooseDetail, node, part, viewer, node + kPosition, radius);
}
GUEST_FUNCTION(0x8211BAF0, DetailForRadiusNodeA);

s32 DetailForRadiusNodeB(Guest& g, u32 node, s32 part, u32 viewer) {
  // Part 0 takes half of the value at 1040, while the other parts take the value at 728 unhalved.
  const float radius =
      part != 0 ? g.Read<float>(node + 728) : g.Read<float>(guest::core::title::kFloatHalf) * g.Read<float>(node + 1040);
  return g.Call(guest::input::routine::PartModelChooseDetail, node, part, viewer, node + kPosition, radius);
}
GUEST_FUNCTION(0x8211BB08, DetailForRadiusNodeB);

void PartModelReleasePartBuffers(Guest& g, u32 node) {
  for (u32 i = 0; i < kMaxParts; ++i) {
    for (const u32 record : {node + kBufferA + 16 * i, node + kBufferB + 16 * i}) {
      if (Live(g, record)) g.Call(guest::render::routine::SurfaceCacheEntryRelease, record);
    }
    // The count is cleared even when neither record was live, which rules out the reuse path in
    // PartModelChooseDetail, since that needs a positive count.
    g.Write<s32>(node + kCounts + 4 * i, 0);
  }
}
GUEST_FUNCTION(0x8211A630, PartModelReleasePartBuffers);

void PartModelDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp, u32, u32 value, u32 mask, float scale) {
  // Stands before the stamp test, so a call refused here leaves the stamp free for a later call
  // with another value. Mask 0x7F skips the question altogether.
  if (mask != 0x7F && g.CallVirtual<u32>(node, 50, value) == 0) return;
  if (g.Read<u32>(node + kStamp) == stamp) return;
  g.Write<u32>(node + kStamp, stamp);
  if (g.Call(guest::render::routine::ChannelNodePassesRenderTests, node, context, viewer) == 0) return;
  const float weight = g.CallVirtual<float>(node, 31, viewer) * scale;
  if (weight == detail::TitleFloat(g, guest::core::title::kFloatZero)) return;
  GuestFrame frame(g, 16);
  const u32 values = frame.Locals();
  const u32 parts = PartCount(g, g.Read<u32>(node + kDefinition));
  const u32 view_word = g.Read<u32>(viewer + 4);
  for (u32 i = 0; i < kMaxParts; ++i) {
    // 0xFFFF marks a slot without an entry. The four halfwords are all written, including those
    // past the part count, because the submit receives the whole block.
    u16 part_value = 0xFFFF;
    if (i < parts) {
      const u32 answer = g.CallAt<u32>(AddressOf(guest::objects::routine::QueryThroughVirtuals), node, i, viewer);
      if (answer != 0) {
        for (const u32 record : {node + kBufferB + 16 * i, node + kBufferA + 16 * i}) {
          if (Live(g, record)) g.Call(guest::platform::routine::StampIfComplete, record);
        }
      }
      u32 flags = answer == 2 ? 8 : 16;
      if (g.CallVirtual<u32>(node, 45, i) != 0) flags |= 0x20;
      // A view word of exactly 0x40 adds entries just for parts that answered 1; other view words
      // leave it to the pending test.
      if (!(view_word == 0x40 && answer != 1) && g.Call(guest::render::routine::IsSlotPending, node, i, viewer) != 0) {
        part_value = static_cast<u16>(g.CallAt<u32>(AddressOf(guest::objects::routine::FrameViewRecordAddEntry), context, node, 0x40u, flags, i, weight));
      }
    }
    g.Write<u16>(values + 2 * i, part_value);
  }
  const u32 model_object = g.CallVirtual<u32>(node, 39, context);
  if (model_object == 0) return;
  const float distance = g.Call(guest::render::routine::EvaluateMatrixCaseUnscaled, viewer, node + kPosition);
  // `values` points into the guest frame opened above, which therefore has to stay open across
  // this call.
  const u32 answer = SubmitModelDraw(g, context, model_object, 0, 0, 9, 0, node, g.Read<u32>(node + kSubmitWord),
                                     values, distance, weight);
  if (answer == 0) return;
  const u32 follow = g.CallVirtual<u32>(node, 38, context, viewer);
  // The virtual in slot 38 has already run at this point, so its effects happen even for views
  // that stop here.
  if ((g.Read<u32>(viewer + 4) & 0x7) == 0) return;
  g.Call(guest::platform::routine::DrawQueueRunBucketWithArg, follow, context, 2u, 0u);
  const u32 attached = ResolveAt(g, node + kAttached);
  if (attached != 0 && (g.Read<u8>(attached + 90) & 0x2) != 0) g.CallVirtual(attached, 22, context);
}
GUEST_FUNCTION(0x8211A910, PartModelDraw);

}  // namespace corvale::guest::input::nodes

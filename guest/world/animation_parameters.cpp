// Node parameters for the shaders (colour, intensity, ranges, direction) and
// the key-pair track resolver that a render object class reads back.
#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/world/animation.h"
#include "runtime/base/log.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

namespace {

void Vector(Guest& g, u32 at, float x, float y, float z, float w) {
  g.Write<float>(at, x);
  g.Write<float>(at + 4, y);
  g.Write<float>(at + 8, z);
  g.Write<float>(at + 12, w);
}

// Moves the bytes as they stand, with no change of byte order, so both addresses must hold guest
// words.
void Copy16(Guest& g, u32 to, u32 from) { std::memmove(g.base + to, g.base + from, 16); }

// (1/R, R, 1/min(R (Q - 1), limit), 0).
void RangeVector(Guest& g, u32 at, float r, float q) {
  const float limit = g.Read<float>(guest::core::title::kRangeBound);
  const float reach = r * (q - g.Read<float>(guest::core::title::kFloatOne));
  // R = 10 and Q = 1.5 give a reach of 5, and a limit above that leaves (0.1, 10, 0.2, 0). A NaN
  // reach fails the comparison and takes the limit.
  const float bounded = limit > reach ? reach : limit;
  Vector(g, at, 1.0f / r, r, 1.0f / bounded, 0.0f);
}

}  // namespace

// The base class's upload comes first: the spatial node's slot pointers,
// given the third argument as the caller passed it.
void RadiusNodeWriteShaderParameters(Guest& g, u32 node, u32 render_context) {
  g.CallAt(AddressOf(guest::render::routine::FillSlotPointers), node, render_context);
  EnterScalarFloatMode(g.ctx);
  Copy16(g, render_context + offsetof(AnimationRenderContext, position), node + 64);
  RangeVector(g, render_context + offsetof(AnimationRenderContext, first_range), g.Read<float>(node + 400), g.Read<float>(node + 404));
  RangeVector(g, render_context + offsetof(AnimationRenderContext, second_range), g.Read<float>(node + 708), g.Read<float>(node + 712));
  const float scale = g.Read<float>(guest::core::title::kByteToUnit);
  const float intensity = g.Read<float>(node + 548);
  const float size = g.Read<float>(node + 704);
  // The byte at 552 belongs to the last lane, so the four are not taken in address order.
  const u32 bytes[4] = {553, 554, 555, 552};
  for (u32 lane = 0; lane < 4; ++lane) {
    const float ic = intensity * (static_cast<float>(g.Read<u8>(node + bytes[lane])) * scale);
    g.Write<float>(render_context + offsetof(AnimationRenderContext, colour) + 4 * lane, ic);
    // S·I·C is taken as S × (I·C): the colour vector once scaled is reused.
    g.Write<float>(render_context + offsetof(AnimationRenderContext, sized_colour) + 4 * lane, size * ic);
  }
  // Four lanes are written though switch_word is one word; the other three land in the padding
  // behind it. The first lane holds a float, 1.0 for a zero byte at +408, despite the field's
  // integer type.
  Vector(g, render_context + offsetof(AnimationRenderContext, switch_word), g.Read<u8>(node + 408) == 0 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
  Copy16(g, render_context + offsetof(AnimationRenderContext, direction), node + 32);
  const u32 transform = g.Read<u32>(node + kNodeTransformNode);
  for (u32 k = 0; k < 3; ++k) {
    // Carried over as bit patterns, without a float conversion; this loop sets only the first
    // three of the sixteen values.
    g.Write<u32>(render_context + offsetof(AnimationRenderContext, transform_values) + 4 * k, g.Read<u32>(transform + 108 + 4 * k));
  }
  g.Write<u32>(render_context + offsetof(AnimationRenderContext, word), g.Read<u32>(node + 416));
  g.Call(guest::render::routine::StoreMatrixParams, render_context, node + 16, guest::core::title::kMatrixParamVector);
  Copy16(g, render_context + offsetof(AnimationRenderContext, constant), guest::core::title::kScreenVectorValue);
}
GUEST_FUNCTION(0x820FC740, RadiusNodeWriteShaderParameters);

namespace {

// The blend's steps: no address or body is given for any of them. The node
// evaluation, the first sample's store and the blend of further samples do
// nothing; the sample never succeeds.
void EntryTableEvaluateNode(Guest&, u32, float, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: evaluating an entry node is a least form; nothing done");
}
GUEST_HOST_LEAST_FORM(EntryTableEvaluateNode, "asked for by the entry blend (guest/world); the world registry's outline names the node evaluation of an entry ring (node record, time, stack record) as the spatial-node and float-parameter classes' and gives no address, fields or steps; searched their own routines by name and by the link node's fields (+0 handle, +4 and +8 ring links, +12/+16 start value and rate, +20 time), and compared BlendTree::EvaluateNode 0x820FB3F8 (controller, bone count, node, pose buffer), the clip sampler AnimClip::SamplePose 0x820D27C0 (clip, time, previous time, entry count, pose buffer, weight), MatrixBlendStack::Push 0x820D4068 and the pose layer weighting 0x820D53F8: each takes a clip, a stack or a pose buffer, not a node record and its stack record");

u8 EntryTableSampleNode(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: sampling an entry node is a least form; no sample");
  return 0;
}
GUEST_HOST_LEAST_FORM(EntryTableSampleNode, "asked for by the entry blend (guest/world); the world registry's outline names the sample step of an entry node (node record, attached object) -> success with no address, fields or steps; searched its own routines by name and by the attached object (+240 holder, +92 handle), and compared ComputeDetailIndex 0x820FE5D8 (the same two fields, a detail level), the clip sampler's root motion and the key-pair track's resolve 0x820FD780 (a handle and a ring node, three results): none samples a node record and answers success");

// The blend does not clear the 64-byte slot, and after one success it hands the first 32 bytes
// back. This body has to fill them before EntryTableSampleNode may answer non-zero, or leftover
// frame bytes become the result.
void EntryTableStoreFirstSample(Guest&, u32, u32, float) {
  GUEST_LOG_ONCE(kWarning, "corvale: storing an entry sample is a least form; nothing done");
}
GUEST_HOST_LEAST_FORM(EntryTableStoreFirstSample, "asked for by the entry blend (guest/world); the world registry's outline names the store of a first sample with its weight into the 64-byte result slot, whose first two vectors the blend hands back (a translation and a rotation, as a pose entry holds them), as the spatial-node and float-parameter classes' and gives no address or steps; searched their own routines by name and by 64-byte pose entries with a weight, and compared the pose layer weighting ApplyPoseLayerWeight 0x820D53F8 (a resource, an entry count, an accumulator buffer and a weight) and the pose blend 0x820D1C90 (a bone count and two pose buffers): none stores one sample record into a result slot");

void EntryTableBlendSample(Guest&, u32, u32, float) {
  GUEST_LOG_ONCE(kWarning, "corvale: blending an entry sample is a least form; nothing done");
}
GUEST_HOST_LEAST_FORM(EntryTableBlendSample, "asked for by the entry blend (guest/world); the world registry's outline names the blend of a further sample with its weight into the 64-byte result slot as the spatial-node and float-parameter classes' and gives no address or steps; searched their own routines by name and by 64-byte pose entries with a weight, and compared the pose blend 0x820D1C90 (bone count, two pose buffers, weight), BlendPoseLayer 0x820D5168 (a resource, an entry count, a layer, the accumulator and a reference pose) and MatrixBlendStack::Evaluate 0x820D3E58 (a stack into a matrix, a vector and three fractions): none takes a sample record and a result slot");

}  // namespace

// The default vector is the title's own; it is read where it stands rather
// than through a copy made once.
void EntryTableEvaluateBlend(Guest& g, u32 object, s32 time, u32 result_a, u32 result_b) {
  // Both results get their defaults before the first test, so the early returns below leave them
  // defined.
  Vector(g, result_a, 0.0f, 0.0f, 0.0f, 0.0f);
  Copy16(g, result_b, guest::world::title::kBlendDefault);
  const u32 table = g.Read<u32>(object + kEntryTable);
  if (core::CountedArrayCount(g, table) == 0) return;
  const u32 holder = g.Read<u32>(object + kNodeTransformNode);
  const u32 attached = holder != 0 ? core::ResolveHandle(g, g.Read<u32>(holder + 92)) : 0;
  EnterScalarFloatMode(g.ctx);
  const float t = static_cast<float>(time);
  const float a = g.Read<float>(table + 4);
  // Goes on only with a positive level or a rising one. Level 0 with +8 at 0.02 passes; the two
  // zeros that FadeEntrySetSwitchLayer writes for an immediate switch-off return here. As negated
  // comparisons, the tests count NaN as not positive.
  if (!(a * (t + 1.0f) > 0.0f) && !(g.Read<float>(table + 8) > 0.0f)) return;
  const u32 first = g.Read<u32>(table);
  u32 chosen = 0;
  for (u32 node = first; node != 0;) {
    EnterScalarFloatMode(g.ctx);
    float w = g.Read<float>(node + 12) + g.Read<float>(node + 16) * t;
    // Start 0.25 and rate 0.05 give 0.75 at time 10; at time 30 the 1.75 is cut to 1. The clamp
    // yields exactly 1.0f, which the equality below relies on, and turns NaN into 0.
    w = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
    if (core::ResolveHandle(g, g.Read<u32>(node)) != 0) {
      // Replaced at every resolving node, so the choice is the first at full weight, else the last
      // that resolves. Weights 0.3, 1, 0.5 choose the second and leave the third unread.
      chosen = node;
      if (w == 1.0f) break;
    }
    node = g.Read<u32>(node + 4);
    if (node == first) break;
  }
  if (chosen == 0) return;
  GuestFrame frame(g, kEntryBlendRecordBytes + 64);
  const u32 record = frame.Locals(), slot = record + kEntryBlendRecordBytes;
  // The second walk follows +8 where the first followed +4. In a ring A, B, C whose +8 links run
  // backwards the stop is C: a chosen B takes B, then A. A chosen C still takes C, B, A, as the
  // stop is tested only after a step.
  const u32 end = g.Read<u32>(first + 8);
  u32 successes = 0;
  // The walk also ends on coming back to where it started, for a second ring
  // that does not pass the stopping node.
  for (u32 node = chosen; node != 0;) {
    if (core::ResolveHandle(g, g.Read<u32>(node)) != 0) {
      EntryTableEvaluateNode(g, node, t, record);
      if (EntryTableSampleNode(g, record, attached) != 0) {
        EnterScalarFloatMode(g.ctx);
        if (successes == 0) {
          EntryTableStoreFirstSample(g, record, slot, a);
        } else {
          // The weight uses the stored start value at +12, not the clamped one from the first
          // walk. Successes are counted rather than nodes, so after a failed first node the next
          // good sample is stored, not blended.
          EntryTableBlendSample(g, record, slot, a * g.Read<float>(node + 12));
        }
        ++successes;
      }
    }
    node = g.Read<u32>(node + 8);
    if (node == end || node == chosen) break;
  }
  if (successes == 0) return;
  Copy16(g, result_a, slot);
  Copy16(g, result_b, slot + 16);
}
GUEST_FUNCTION(0x820FDF48, EntryTableEvaluateBlend);

namespace {

// The element's +12 for the key pair at `key`, or -1; `found` keeps the
// element.
s32 KeyedValue(Guest& g, u32 track, u32 key, u32& found) {
  // `found` is replaced on each lookup, with 0 on a miss, so after a ring walk it shows the last
  // resolved node's lookup and not an earlier hit.
  found = g.Call(guest::world::routine::FindByKeyPair, track, key);
  return found != 0 ? g.Read<s32>(found + 12) : -1;
}

s32 RoundSaturated(float v) {
  // NaN goes first: both range tests below are false for it, and casting it to s32 is undefined.
  if (std::isnan(v)) return static_cast<s32>(0x80000000u);
  const float r = std::nearbyint(v);
  // As a float, 2147483647 becomes 2147483648, so this catches just the values too large for the
  // cast; the next float below, 2147483520, still fits.
  if (r >= 2147483647.0f) return 0x7FFFFFFF;
  if (r <= -2147483648.0f) return static_cast<s32>(0x80000000u);
  return static_cast<s32>(r);
}

}  // namespace

void KeyPairTrackResolve(Guest& g, u32 handle, u32 ring, float caller, u32 word_out, u32 value_out, u32 float_out) {
  const u32 object = core::ResolveHandle(g, handle);
  bool fallback = false;
  float ring_value = 0.0f;
  if (ring != 0) {
    const u32 ring_object = core::ResolveHandle(g, g.Read<u32>(ring));
    // Only the ring's first node decides the fallback and supplies its +20 value; a handle there
    // that names nothing rules the fallback out.
    fallback = ring_object != 0 && (g.Read<u8>(ring_object + 152) & 0x01) != 0;
    ring_value = g.Read<float>(ring + 20);
  }
  const s32 tick = g.Read<s32>(guest::core::title::kTimebaseFrequency) / 6;
  // The track lookup is Class766's checked cast: a key-pair track is a
  // Class766, whose +48 its creator sets to this same tick period and whose
  // +52 holds the keyed elements that FindByKeyPair walks.
  const u32 track = g.Call(guest::render::routine::Class766DynamicCast, object);
  g.Write<s32>(word_out, track != 0 ? g.Read<s32>(track + 48) : tick);

  // Starting value, which stands when no handle in the ring resolves; a lookup that misses writes
  // -1 instead.
  g.Write<s32>(value_out, tick);
  u32 element = 0;
  GuestFrame frame(g, 16);
  if (ring == 0) {
    g.Write<u32>(frame.Locals(), 0);
    g.Write<u32>(frame.Locals() + 4, 0);
    g.Write<s32>(value_out, KeyedValue(g, object, frame.Locals(), element));
  } else {
    bool first = true;
    for (u32 node = ring; node != 0;) {
      if (const u32 linked = core::ResolveHandle(g, g.Read<u32>(node)); linked != 0) {
        const s32 value = KeyedValue(g, object, linked + 144, element);
        // The first resolving node sets the value unblended, and its factor at +12 is not read.
        if (first) {
          g.Write<s32>(value_out, value);
          first = false;
        } else {
          // previous + (value - previous) x factor, one fused step in single
          // precision, then rounded to the nearest integer with saturation.
          EnterScalarFloatMode(g.ctx);
          const float previous = static_cast<float>(g.Read<s32>(value_out));
          const float step = static_cast<float>(value) - previous;
          // The output word is also the running value, so each step starts from a rounded integer:
          // 100, then 200 at factor 0.25 gives 125, then 50 at 0.5 gives 87.5, stored as 88 under
          // ties-to-even. A miss blends its -1 in like any other value.
          g.Write<s32>(value_out, RoundSaturated(qel::FusedMultiplyAdd(step, g.Read<float>(node + 12), previous)));
        }
      }
      node = g.Read<u32>(node + 8);
      if (node == ring) break;
    }
  }

  const u8 kind = element != 0 ? g.Read<u8>(element + 8) : 0;
  float result;
  // The element is from the last lookup, and its float is not blended along the ring. Bit 0x02 is
  // tested first, so a kind of 3 yields the caller's value.
  if (element != 0 && (kind & 0x02) != 0) {
    result = caller;
  } else if ((element == 0 || (kind & 0x01) != 0) && fallback && object != 0 &&
             (g.Read<u8>(object + 152) & 0x01) != 0) {
    // Needs bit 0x01 at +152 in both the ring's first object and the resolved object. Without a
    // ring `fallback` is false, so a missing element then gives 0.
    result = ring_value;
  } else {
    result = element != 0 ? g.Read<float>(element + 16) : 0.0f;
  }
  g.Write<float>(float_out, result);
}
GUEST_FUNCTION(0x820FD780, KeyPairTrackResolve);

}  // namespace corvale::guest::world

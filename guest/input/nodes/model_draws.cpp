// Per-frame draws of the skinned model instance (Class45 with its bone
// palette), Class468 and the plain, marker and fading model nodes.
#include <cstring>

#include "guest/input/nodes/model_common.h"
#include "guest/kit/varargs.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes {

namespace {

namespace d = definition;
namespace m = model;
using detail::Resolve;
using detail::ResolveAt;

// Turns scene nodes into model draw submissions, at most one draw per node and stamp. A draw takes
// the stamp, finds a model object, gets a weight and a distance, and hands them to
// SubmitModelDraw. A null definition or a handle that resolves to 0 ends the draw early, with the
// stamp already spent. The weight usually comes from a guest virtual, and the draws place that
// call before or after their null tests, so moving it changes when guest code runs. Class45Draw
// alone splits its model into parts and then refreshes the node's bone palette.
constexpr u32 kStamp = 124, kDefinition = 240, kPosition = 64, kWorld = 16, kLinked = 372, kPose = 400,
              kPartSet = 408, kVariant = 412, kPalette = 420;
constexpr u32 kWeightSlot = 31;

float Zero(const Guest& g) { return detail::TitleFloat(g, guest::core::title::kFloatZero); }

// The stamp test every draw opens with: false when this stamp drew already.
bool TakeStamp(Guest& g, u32 node, u32 stamp) {
  if (g.Read<u32>(node + kStamp) == stamp) return false;
  // Stored before the caller's other tests, so a draw that gives up later is not tried again under
  // the same stamp.
  g.Write<u32>(node + kStamp, stamp);
  return true;
}

// The node's own answer for this pass scales the weight handed in. Callers compare the product
// with zero exactly, so even a tiny weight is still submitted.
float Weight(Guest& g, u32 node, u32 pass, float weight) {
  return g.CallVirtual<float>(node, kWeightSlot, pass) * weight;
}

float Distance(Guest& g, u32 viewer, u32 node) { return g.Call(guest::render::routine::EvaluateMatrixCaseUnscaled, viewer, node + kPosition); }

// Submits `object` with its own pass mask (+114) and no sort key.
void SubmitPlain(Guest& g, u32 context, u32 object, u32 draw_flags, u32 node, float distance, float weight) {
  SubmitModelDraw(g, context, object, 0, 0, g.Read<u16>(object + offsetof(ModelDefinition, pass_mask)), draw_flags, node, 0, 0, distance,
                  weight);
}

// Computes entry k as bind[k] times pose[k] times the matrix derived from the node's world matrix,
// with the destination as the first argument of each math routine. Entries past the smaller of the
// two array counts keep their old contents.
void BuildPalette(Guest& g, u32 node, u32 model_object) {
  const u32 palette = g.Read<u32>(node + kPalette);
  const u32 entries = core::CountedArrayCount(g, palette);
  if (entries == 0) return;
  const u32 bind = g.Read<u32>(model_object + offsetof(ModelDefinition, bind_matrices));
  u32 pose = g.Read<u32>(node + kPose);
  // The start is a signed count of 64-byte matrices. Sign extension followed by 32-bit wrapping
  // lets a negative start step back: -1 becomes 0xFFFFFFC0, which moves `pose` down by 64.
  if (bind != 0) pose += 64 * static_cast<u32>(static_cast<s32>(g.Read<s16>(model_object + offsetof(ModelDefinition, pose_start))));
  // The math routines take guest addresses, so the three scratch matrices have to live in guest
  // memory and not in host locals.
  GuestFrame frame(g, 3 * 64);
  const u32 inverse = frame.Locals(), product = inverse + 64, result = product + 64;
  g.CallAt(g.Read<u32>(node + kLinked) != 0 ? AddressOf(guest::math::routine::Mat44InverseAffine) : AddressOf(guest::render::routine::VmxMaskedPermute), inverse, node + kWorld);
  // The palette takes at most as many entries as it holds.
  const u32 count = core::CountedArrayCount(g, bind) < entries ? core::CountedArrayCount(g, bind) : entries;
  // Both constants are read as raw words, so their bits reach the palette without a float
  // conversion.
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero), one = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 k = 0; k < count; ++k) {
    g.Call(guest::math::routine::Mat44MultiplyAffine, product, bind + 64 * k, pose + 64 * k);
    g.Call(guest::math::routine::Mat44MultiplyAffine, result, product, inverse);
    const u32 entry = palette + 64 * k;
    for (u32 word = 0; word < 16; ++word) {
      // The mask has four words, one per lane, and is reused for each row: word 7 is row 1, lane
      // 3, and takes mask word 3.
      g.Write<u32>(entry + 4 * word, g.Read<u32>(result + 4 * word) & g.Read<u32>(guest::core::title::kLaneMask + 4 * (word & 3)));
    }
    // Rows 0 to 2 get zero in their last lane (bytes 12, 28 and 44) and row 3 gets one at byte 60.
    // This must follow the masked copy, which writes those same words.
    for (u32 row = 0; row < 3; ++row) g.Write<u32>(entry + 16 * row + 12, zero);
    g.Write<u32>(entry + 48 + 12, one);
  }
}

}  // namespace

u32 SubmitModelDraw(Guest& g, u32 context, u32 object, u32 kind, u32 flag, u32 mask, u32 draw_flags, u32 node,
                    u32 sort_key, u32 stacked, float distance, float weight) {
  // SubmitInCurrentFrame works in whichever guest frame is open, so this frame has to exist before
  // the call and stay open until it returns.
  GuestFrame frame(g, detail::kStackedArgumentRoom);
  return detail::SubmitInCurrentFrame(g, context, object, kind, flag, mask, draw_flags, node, sort_key, stacked,
                                      distance, weight);
}

// Passes the gates, picks one detail level for the whole model, submits the parts with their
// sub-objects, then builds the palette. The palette step also runs when no part was in a pass, but
// not after an early return.
void Class45Draw(Guest& g, u32 node, u32 context, u32 pass, u32 stamp, float weight_in) {
  if (!TakeStamp(g, node, stamp)) return;
  const u32 def = g.Read<u32>(node + kDefinition);
  if (def == 0) return;
  const float weight = Weight(g, node, pass, weight_in);
  if (weight == Zero(g)) return;
  const u32 flags = g.Read<u32>(pass + 4);
  // The pass flags choose which definition gates apply. Flags 0x10 need the hidden byte clear and
  // the drawable byte set, 0x08 needs just the hidden byte clear, and 0x02 looks at its own byte
  // alone.
  if ((flags & 0x18) != 0 && g.Read<u8>(def + d::kGateHidden) != 0) return;
  if ((flags & 0x10) != 0 && g.Read<u8>(def + d::kGateDrawable) == 0) return;
  if ((flags & 0x02) != 0 && g.Read<u8>(def + d::kGatePass2) == 0) return;
  // A negative variant names no record, as one at or past the count does.
  const s32 variant = g.Read<s32>(node + kVariant);
  if (variant < 0 || variant >= g.Call(guest::platform::routine::VariantCount, node)) return;
  const u32 part_set = ResolveAt(g, node + kPartSet);
  const u32 model_object = ResolveAt(g, def + d::kModel);
  if (part_set == 0 || model_object == 0) return;
  // Counts draws that got past the gates and resolved both handles, even if no part is submitted
  // afterwards.
  g.Write<u32>(guest::input::title::kDrawCounter, g.Read<u32>(guest::input::title::kDrawCounter) + 1);

  const float distance = Distance(g, pass, node);
  const u32 draw_flags = g.Read<u8>(def + d::kGateFlag) != 0 ? 0x1000 : 0;
  s32 level;
  // Level 3 is forced when the context byte is set and the pass has 0x20 together with 0x08 or
  // 0x10. Otherwise a level set in the context wins over the one computed from the node's
  // position.
  if ((flags & 0x18) != 0 && g.Read<u8>(context + 19395) != 0 && (flags & 0x20) != 0) {
    level = 3;
  } else if (g.Read<u8>(context + 19396) != 0) {
    level = g.Read<s32>(context + 19400);
  } else {
    const float measure = g.Call(guest::render::routine::EvaluateMatrixCase, pass, node + kPosition);
    level = g.Call(guest::world::routine::ComputeDetailIndex, node, measure);
  }
  // The level has two bits in the sort key. Without this limit, 4 << 30 would wrap to 0 and look
  // like level 0.
  if (level >= 4) level = 3;

  const s32 parts = g.Read<s32>(model_object + offsetof(ModelDefinition, part_count));
  const u32 handles = g.Read<u32>(part_set + 88);
  for (s32 i = 0; i < parts; ++i) {
    const u32 part = Resolve(g, g.Read<u32>(handles + 4 * static_cast<u32>(i)));
    // An unresolved part is skipped but still uses up its index, so the keys of later parts do not
    // shift.
    if (part == 0) continue;
    // Level 2 and part 5 give 0x80000005. Only the low 16 bits of the index are kept, so a large
    // index cannot spill into the level.
    const u32 key = (static_cast<u32>(level) << 30) | (static_cast<u32>(i) & 0xFFFF);
    // Submits an object for kind 1, kind 2, both or neither. The question is asked with the part
    // index, so a sub-object follows the passes of its part and shares its key.
    const auto submit = [&](u32 object) {
      for (const u32 kind : {1u, 2u}) {
        const u8 in_pass = kind == 1 ? g.Call(guest::platform::routine::PartInPass1, node, variant, i)
                                     : g.Call(guest::platform::routine::PartInPass2, node, variant, i);
        if (in_pass != 0) {
          SubmitModelDraw(g, context, object, kind, 1, g.Read<u16>(object + offsetof(ModelDefinition, pass_mask)), draw_flags, node, key, 0,
                          distance, weight);
        }
      }
    };
    submit(part);
    const u32 subs = g.Read<u32>(part + 88);
    for (u32 j = 0; j < core::CountedArrayCount(g, g.Read<u32>(part + 88)); ++j) {
      if (const u32 sub = Resolve(g, g.Read<u32>(subs + 4 * j)); sub != 0) submit(sub);
    }
  }
  BuildPalette(g, node, model_object);
}
GUEST_FUNCTION(0x82118B18, Class45Draw);

void Class468Draw(Guest& g, u32 node, u32 context, u32 pass, u32 stamp, float weight_in) {
  if (!TakeStamp(g, node, stamp)) return;
  const float weight = Weight(g, node, pass, weight_in);
  // The weight virtual has run by now even for a node whose byte 717 is clear or that has no
  // definition.
  if (weight == Zero(g)) return;
  const u32 def = g.Read<u32>(node + kDefinition);
  if (g.Read<u8>(node + 717) == 0 || def == 0) return;
  const u32 model_object = ResolveAt(g, def + d::kModel);
  if (model_object == 0) return;
  SubmitPlain(g, context, model_object, 0x1000, node, Distance(g, pass, node), weight);
}
GUEST_FUNCTION(0x8211A188, Class468Draw);

// Unlike Class468Draw, this calls the weight virtual only once the definition and the model are
// known to exist.
void ModelNodeDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp, float scale) {
  if (!TakeStamp(g, node, stamp)) return;
  const u32 def = g.Read<u32>(node + kDefinition);
  if (def == 0) return;
  const u32 model_object = ResolveAt(g, def + d::kModel);
  if (model_object == 0) return;
  const float weight = Weight(g, node, viewer, scale);
  if (weight == Zero(g)) return;
  SubmitPlain(g, context, model_object, 0x1000, node, Distance(g, viewer, node), weight);
}
GUEST_FUNCTION(0x8211A388, ModelNodeDraw);

void MarkerNodeDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp) {
  if (!TakeStamp(g, node, stamp)) return;
  if (g.Read<u32>(node + kDefinition) == 0) return;
  // Comes before the flag test, so the volume is added even when the marker itself is not drawn.
  g.Call(guest::world::routine::AddCullVolume, context, node);
  if ((g.Read<u32>(context + 19380) & 0x8000) == 0) return;
  const u32 hub = g.Read<u32>(guest::core::title::kSceneServices);
  if (hub == 0) return;
  const u32 marker = ResolveAt(g, hub + 248);
  if (marker == 0) return;
  // The marker uses pass mask 1 and full weight in place of the object's own mask and the node's
  // weight virtual.
  SubmitModelDraw(g, context, marker, 0, 0, 1, 0, node, 0, 0, Distance(g, viewer, node),
                  detail::TitleFloat(g, guest::core::title::kFloatOne));
}
GUEST_FUNCTION(0x8211B540, MarkerNodeDraw);

void FadingModelNodeDraw(Guest& g, u32 node, u32 context, u32 viewer, u32 stamp, float scale) {
  if (!TakeStamp(g, node, stamp)) return;
  float weight = Weight(g, node, viewer, scale);
  if (weight == Zero(g)) return;
  const u32 def = g.Read<u32>(node + kDefinition);
  if (def == 0) return;
  const u32 first = ResolveAt(g, def + 180);
  if (first == 0) return;
  const u16 flags = g.Read<u16>(def + 92);
  // Flag bit 0x0001 hands the decision to the node's own word; without it the definition's word
  // decides. Zero in the chosen word stops the draw.
  const u32 enabling = (flags & 0x0001) != 0 ? g.Read<u32>(node + 400) : g.Read<u32>(def + 660);
  if (enabling == 0) return;
  const float distance = Distance(g, viewer, node);
  const float hide = g.Read<float>(def + 96);
  if (hide != Zero(g) && (g.Read<u32>(viewer) & 0x10) == 0) {
    // With a hide distance of 10, a node at 9 is dropped and one at exactly 10 goes on. A hide
    // distance of zero, or viewer bit 0x10, skips the test.
    if (hide > distance) return;
    const float growth = g.Read<float>(node + 100) * g.Read<float>(node + 96);
    if (distance > hide + growth) weight = weight * ((distance - hide) / growth);
  }
  SubmitPlain(g, context, first, 0x1000, node, Distance(g, viewer, node), weight);
  if ((flags & 0x0200) != 0) {
    const u32 second = ResolveAt(g, def + 420);
    // The second model may resolve to the same object as the first, and this keeps that object
    // from being submitted twice.
    if (second != 0 && second != first) {
      SubmitPlain(g, context, second, 0x1000, node, Distance(g, viewer, node), weight);
    }
  }
}
GUEST_FUNCTION(0x8211B878, FadingModelNodeDraw);

}  // namespace corvale::guest::input::nodes

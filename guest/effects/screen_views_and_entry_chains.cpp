// Per-frame render routines of the effect definitions: a view's projection
// built from a pair of extents, a chain of draw entries drawn through their
// materials, and the callback that hands an object's parameter layers to the
// render context.
#include <bit>

#include "guest/kit/kit.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {

// The view fields the projection reads.
struct ExtentView {
  be<u32> flags;
  u8 pad0[12];
  be<s32> extent_a;
  be<s32> extent_b;
};
GUEST_OFFSET(ExtentView, extent_a, 16);
GUEST_OFFSET(ExtentView, extent_b, 20);

// The render settings object's override of the extents.
struct ExtentOverride {
  u8 pad0[0x40];
  u8 enabled;
  u8 transform;
  u8 pad1[2];
  be<s32> extent_a;
  be<s32> extent_b;
};
GUEST_OFFSET(ExtentOverride, enabled, 0x40);
GUEST_OFFSET(ExtentOverride, transform, 0x41);
GUEST_OFFSET(ExtentOverride, extent_a, 0x44);
GUEST_OFFSET(ExtentOverride, extent_b, 0x48);

namespace {
// Set in the view's flags, this has the view's own extents pass through ScaleSizeToDisplay before
// use.
inline constexpr u32 kTransformExtents = 0x40;
inline constexpr u32 kIgnoreOverride = 0x01;
// Cleared as the last act of SetViewProjectionFromExtents; the other flag bits are kept, so 0x43
// becomes 0x41.
inline constexpr u32 kProjectionStale = 0x02;
inline constexpr u32 kVolumeSize = 96;
}  // namespace

// (view, source view or 0)
void SetViewProjectionFromExtents(Guest& g, u32 view, u32 source) {
  // The copy has to come first: the extents and flags below are read from the view as the copy
  // left it.
  if (source != 0) g.Call(guest::objects::routine::CameraViewCopyFrom, view, source);
  GuestFrame frame(g, 16 + kVolumeSize + 64);
  // out takes the two scaled extents as words at +0 and +4; the other 8 of its 16 bytes keep
  // volume and rows at multiples of 16 from the frame's locals.
  const u32 out = frame.Locals(), volume = out + 16, rows = volume + kVolumeSize;
  const ExtentView& v = g.At(Ptr<ExtentView>(view));
  s32 a = v.extent_a, b = v.extent_b;
  // Both inputs go by value and both results come back through out, so a and b are replaced
  // together and a later call overwrites the earlier result.
  const auto scaled = [&](const auto& routine, s32 x, s32 y) {
    g.Call(routine, x, y, out, out + 4);
    a = g.Read<s32>(out);
    b = g.Read<s32>(out + 4);
  };
  if ((v.flags & kTransformExtents) != 0) scaled(guest::render::routine::ScaleSizeToDisplay, a, b);
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  // An enabled override replaces both extents outright, whatever the scaling above gave: a view of
  // 1280 by 720 under an override of 640 by 480 continues with 640 and 480. The view's 0x01 bit or
  // a zero settings pointer leaves the view's own extents in force.
  if ((g.At(Ptr<ExtentView>(view)).flags & kIgnoreOverride) == 0 && settings != 0) {
    const ExtentOverride& o = g.At(Ptr<ExtentOverride>(settings));
    if (o.enabled != 0) {
      a = o.extent_a;
      b = o.extent_b;
      if (o.transform != 0) scaled(guest::objects::routine::ScaleToCover, a, b);
    }
  }
  EnterScalarFloatMode(g.ctx);
  const float fa = static_cast<float>(a), fb = static_cast<float>(b);
  const float wide = g.Read<float>(guest::core::title::kDepthBias1), half = g.Read<float>(guest::core::title::kFloatHalf);
  // The factor order is mirrored between the axes: a is passed times wide, then times half, while
  // b is passed times half, then times wide.
  g.Call(guest::math::routine::OrthoFrustumPlanes, volume, g.Read<float>(guest::effects::title::kExtentProjectionBase),
         g.Read<float>(guest::render::title::kDefaultFarDepth), fa * wide, fa * half, fb * half, fb * wide);
  g.Call(guest::render::routine::SetTransform, view, volume);
  g.Call(guest::render::routine::GetVmxConstants, rows);
  g.Call(guest::render::routine::SetWorldMatrix, view, rows, u8{1});
  ExtentView& after = g.At(Ptr<ExtentView>(view));
  after.flags = after.flags & ~kProjectionStale;
}
GUEST_FUNCTION(0x82125C48, SetViewProjectionFromExtents);

// A draw entry of a chain.
struct DrawEntry {
  be<u32> geometry;  // 0: the material draws without geometry
  be<u32> second;    // its word +92 bit 0x20 is a state flag
  be<u32> material;  // virtual slots 19 (prepare) and 20 (draw)
  be<u32> entry_flags;  // 0x1: world parameters first
  be<u32> state_flags;  // 0x0C00: the state flag
  u8 pad0[22];
  // pass_a and pass_b name the run of the geometry drawn after the material; pass_c goes to
  // DrawCommandSubmit alone.
  u8 pass_a;
  u8 pass_b;
  u8 pass_c;
  u8 stage_slot;  // 0xFF: none
  u8 pad1[2];
  be<u32> user_word;
  be<u32> next;
};
GUEST_OFFSET(DrawEntry, state_flags, 16);
GUEST_OFFSET(DrawEntry, pass_a, 42);
GUEST_OFFSET(DrawEntry, stage_slot, 45);
GUEST_OFFSET(DrawEntry, user_word, 48);
GUEST_OFFSET(DrawEntry, next, 52);
GUEST_SIZE(DrawEntry, 56);

namespace {
inline constexpr u32 kNoStageSlot = 0xFF;

inline constexpr u32 kMaterialPrepare = 19;
inline constexpr u32 kMaterialDraw = 20;
// Compared between neighbouring entries to form bit 0 of the change mask.
inline constexpr u32 kMaterialWord = 0xF0;
inline constexpr u32 kSecondFlags = 92;
inline constexpr u32 kQueueRunsBucket = 0x84;

inline constexpr u32 kContextStageBlocks = 10340;  // 16 bytes each
inline constexpr u32 kCachedDrawState = 19352;   // queue, state object, bucket, pass
// Offset from the stack pointer of the ninth argument to DrawCommandSubmit; the tenth lies 8 bytes
// further on.
inline constexpr u32 kStackedArguments = 84;
}  // namespace

// (context, first entry, pass state, use stage slots, sort first) -> the
// chain's first entry after sorting.
u32 DrawEntryChain(Guest& g, u32 context, u32 first, u32 pass, u8 use_slots, u8 sort_first) {
  GuestFrame frame(g, 16 + 32);
  const u32 head = frame.Locals(), command = head + 16;
  // Sorting may put another entry in front, so first is read back from head; the loop and the
  // returned value both use the new one.
  if (sort_first != 0) {
    g.Write<u32>(head, first);
    g.Call(guest::platform::routine::SortDrawChain, head, head + 4);
    first = g.Read<u32>(head);
  }
  // Zero stands for no predecessor, so a first entry with a nonzero material reports a material
  // change.
  u32 previous_material = 0, previous_word = 0;
  // next is read after the entry has been drawn, so the entry must stay intact until its calls are
  // done.
  for (u32 at = first; at != 0; at = g.At(Ptr<DrawEntry>(at)).next) {
    if ((g.At(Ptr<DrawEntry>(at)).entry_flags & 0x1) != 0) g.Call(guest::render::routine::DrawEntrySetWorldParams, context, at);
    const u32 material = g.At(Ptr<DrawEntry>(at)).material;
    // Prepare runs before the material's word is read, so a word it alters counts in this entry's
    // change mask.
    g.CallVirtual<void>(material, kMaterialPrepare, context, pass, at);
    const DrawEntry& entry = g.At(Ptr<DrawEntry>(at));
    const u32 word = g.Read<u32>(material + kMaterialWord);
    // Bit 1 marks a new material and bit 0 a new word. Materials M, M, N with words 5, 5, 5 give
    // 3, 0, 2.
    const u32 changes = (material != previous_material ? 2u : 0u) | (word != previous_word ? 1u : 0u);
    const u32 geometry = entry.geometry, second = entry.second;
    const u32 pass_a = entry.pass_a, pass_b = entry.pass_b;
    // The call below carries eight arguments itself; these two must already be on the stack when
    // it is made.
    g.Write<u32>(frame.StackPointer() + kStackedArguments, changes);
    g.Write<u32>(frame.StackPointer() + kStackedArguments + 8, entry.user_word);
    g.Call(guest::platform::routine::DrawCommandSubmit, command, context, pass, geometry, pass_a, pass_b, u32{entry.pass_c},
           second);
    g.Call(guest::platform::routine::ApplyA, context, pass + 8, u8{0});
    const u32 slot = g.At(Ptr<DrawEntry>(at)).stage_slot;
    // Slot 3 gives context + 10340 + 48. Without slots, or with 0xFF, the block is the one ApplyA
    // has just received.
    const u32 block = use_slots != 0 && slot != kNoStageSlot ? context + kContextStageBlocks + 16 * slot : pass + 8;
    g.Call(guest::platform::routine::ApplyB, context, block, u8{0});
    if (geometry != 0) {
      // Either source is enough; second is tested for 0 before its word is read.
      const bool state = (g.At(Ptr<DrawEntry>(at)).state_flags & 0x0C00) != 0 ||
                         (second != 0 && (g.Read<u32>(second + kSecondFlags) & 0x20) != 0);
      g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), state ? 1u : 0u);
      // The command's state is bound before the material draws, and the geometry's bucket runs
      // only afterwards.
      g.Call(guest::render::routine::BindDrawItemState, context, command);
      g.CallVirtual<void>(material, kMaterialDraw, context, pass, at, command);
      g.Call(guest::platform::routine::DrawQueueRunBucket, geometry, pass_a, pass_b);
    } else {
      g.CallVirtual<void>(material, kMaterialDraw, context, pass, at, command);
    }
    // Read after the draw and independent of the entry's geometry, so one entry can run two
    // buckets.
    const u32 queue = g.Read<u32>(command);
    if (queue != 0 && g.Read<u8>(queue + kQueueRunsBucket) != 0) {
      g.Call(guest::platform::routine::DrawQueueRunBucket, queue, g.Read<u32>(command + 4), g.Read<u32>(command + 8));
    }
    previous_material = material;
    previous_word = word;
  }
  // Reached for an empty chain too. The cached queue and state object become 0, the bucket and
  // pass all ones, which no byte-sized pass_a or pass_b can equal.
  g.Call(guest::platform::routine::ApplyB, context, 0u, u8{0});
  g.Write<u32>(context + kCachedDrawState, 0);
  g.Write<u32>(context + kCachedDrawState + 4, 0);
  g.Write<u32>(context + kCachedDrawState + 8, 0xFFFFFFFF);
  g.Write<u32>(context + kCachedDrawState + 12, 0xFFFFFFFF);
  return first;
}
GUEST_FUNCTION(0x82125F18, DrawEntryChain);

namespace {
inline constexpr u32 kContextLayerFlags = 19380;
// Holds the address of the hook object, which is used without a zero test once both flag tests
// pass.
inline constexpr u32 kContextLayerHook = 19376;
inline constexpr u32 kLayerParamsWanted = 0x800;
inline constexpr u32 kObjectFlags = 4;
inline constexpr u32 kObjectLayers = 616;
inline constexpr u32 kHookAsk = 4;
}  // namespace

// (-, context, object): the object's parameter layers handed to the context
// when the context wants them, the object has them and the context's hook
// agrees. The hook is asked with the object.
void ApplyObjectLayerParams(Guest& g, u32, u32 context, u32 object) {
  // The two flag tests come first, so the hook is called only for a context and object that both
  // qualify.
  if ((g.Read<u32>(context + kContextLayerFlags) & kLayerParamsWanted) == 0) return;
  if ((g.Read<u32>(object + kObjectFlags) & 0x1) == 0) return;
  if (g.CallVirtual<u32>(g.Read<u32>(context + kContextLayerHook), kHookAsk, object) == 0) return;
  // The layers lie inside the object: the address object + 616 is passed, not a word read from it.
  g.Call(guest::render::routine::ObjectLayerHandOverParams, object + kObjectLayers, context, object);
}
GUEST_FUNCTION(0x82126168, ApplyObjectLayerParams);

}  // namespace corvale::guest::effects

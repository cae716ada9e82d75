// The weighted handle list, the handle group's member walk, debug triangles,
// the shared-slot user, the hub model draw and Class56's and Class67's virtuals.
#include "guest/input/handle_group_classes.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/input/nodes/model.h"
#include "guest/input/link_holders.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/members.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::holders {

namespace {
}  // namespace

// ---------------------------------------------------------------------------
// Weighted handle list

void WeightedHandleListSyncWeights(Guest& g, u32 object) {
  // Brings the weight array to the length of the handle array, then replaces each weight that is
  // not above zero. With three handles, weights that stand at {2.5, -1, 0} after the resize end as
  // {2.5, 1, 1}.
  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals();
  // The resize takes its fill value by address, so the zero has to be in the frame first. An entry
  // filled with it fails the greater-than test below and ends as one.
  g.Write<u32>(fill, g.Read<u32>(guest::core::title::kFloatZero));
  const u32 handles = core::CountedArrayCount(g, g.Read<u32>(object + offsetof(WeightedHandleList, handles)));
  g.Call(guest::input::routine::FloatArrayResize, object + offsetof(WeightedHandleList, weights), handles, fill);
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  // Read after the resize, which is given the field's address and so can make it point at another
  // array; a pointer fetched earlier could be stale.
  const u32 weights = g.Read<u32>(object + offsetof(WeightedHandleList, weights));
  for (u32 i = 0, n = core::CountedArrayCount(g, weights); i < n; ++i) {
    // Not greater: a NaN weight takes the unit weight too.
    if (!(g.Read<float>(weights + 4 * i) > neutral)) g.Write<u32>(weights + 4 * i, g.Read<u32>(guest::core::title::kFloatOne));
  }
}
GUEST_FUNCTION(0x82110DF8, WeightedHandleListSyncWeights);

// Reads nothing: only the handle array carries the pass on.
void WeightedHandleListLoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  // The reader lives in this frame, so its begin and end calls must both run before the function
  // returns.
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + 88));
  g.Call(guest::render::routine::SerializeHandleArray, object + offsetof(WeightedHandleList, handles), reader);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + offsetof(WeightedHandleList, weights)));
  g.Call(guest::script::routine::EmptyHook, reader, 5u);
  // The 5 passed just before matches the five words of this loop, +100, +104, +108, +112 and +116.
  // Changing one means changing the other.
  for (u32 at = 100; at <= 116; at += 4) g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + at));
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + 120));
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x82110D60, WeightedHandleListLoadSized);

// ---------------------------------------------------------------------------
// Handle group node: children in a counted handle array at +8 and one more
// handle at +12. Dead handles are skipped.

void VisitHandleTree(Guest& g, u32 node, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  // The node is reported before its children, along with the parent it was reached from. A
  // callback of 0 skips the report but not the walk.
  if (callback != 0) g.CallAt(callback, parent, node, user);
  // The mask is not tested against this node; it travels with the callback, user and extra words
  // to each target visited below.
  const members::VisitCall call{mask, callback, user, extra};
  // Pointer and count are fetched once, after the callback. A change the callback makes to the
  // word at +8 therefore takes effect, while one made during the walk is not noticed.
  const u32 handles = g.Read<u32>(node + 8);
  for (u32 i = 0, n = core::CountedArrayCount(g, handles); i < n; ++i) {
    if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(handles + 4 * i))) {
      members::VisitTarget(g, node, target, call);
    }
  }
  // The single handle comes after the array's children and, like them, gets this node as its
  // parent.
  if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(node + 12))) {
    members::VisitTarget(g, node, target, call);
  }
}
GUEST_FUNCTION(0x82112148, VisitHandleTree);

// ---------------------------------------------------------------------------
// Debug triangles

u32 DrawDebugTriangle(Guest& g, u32 drawer, u32 triangle) {
  // One flag byte serves two purposes: bits 0 to 2 pick the vertex of each corner, and bits 3 and
  // 5 take part in the choice of the fill colour.
  const u8 flags = g.Read<u8>(triangle + 36);
  u32 colour = 0xFFFF0000;
  // Bit 0x08 wins over everything else. Bit 0x20 keeps the default colour even for the highlight
  // drawer, so the third colour needs both bits clear and that drawer.
  if (flags & 0x08) {
    colour = 0xFF0000FF;
  } else if ((flags & 0x20) == 0 && g.Read<u32>(drawer + 4) == guest::input::title::kHighlightDrawer) {
    colour = 0xFF008000;
  }
  // Each product rounded to single precision, the integer part truncated.
  EnterScalarFloatMode(g.ctx);
  double alpha = MultiplySingle(static_cast<double>(colour >> 24), g.Read<float>(guest::core::title::kByteToUnit));
  alpha = MultiplySingle(alpha, g.Read<float>(drawer + 12));
  alpha = MultiplySingle(alpha, g.Read<float>(guest::core::title::kMathConstUnitToByte));
  // The low three bytes stay and the scaled alpha replaces the top one: 0xFFFF0000 with an alpha
  // of 127 becomes 0x7FFF0000. The mask wraps instead of clamping, so 256 would give 0.
  colour = (colour & 0x00FFFFFF) | (static_cast<u32>(ConvertToWordTruncated(alpha)) & 0xFF) << 24;

  // Corner s of the triangle takes entry (bit s + 1) of its vertex list:
  // the word after the list's head names the first position, the next one
  // the second.
  u32 vertex[3], vertex_colour[3];
  float value[3];
  for (u32 s = 0; s < 3; ++s) {
    const u32 list = g.Read<u32>(triangle + 4 * s);
    // With flags 0x02, corner 1 reads the word at list + 8, while corners 0 and 2 read theirs at
    // list + 4.
    vertex[s] = g.Read<u32>(list + 4 * (((flags >> s) & 1) + 1));
    // The vertex's own bit is tested first, and the routine is called when that bit is clear. Its
    // answer is a byte, hence the mask on the returned word.
    const bool open = (g.Read<u32>(vertex[s] + 28) & 0x01000000) != 0 ||
                      (g.Call(guest::objects::routine::MeshVertexHasAtMostOneTriangle, vertex[s]) & 0xFF) != 0;
    vertex_colour[s] = open ? 0xFFFF0000 : 0xFFFFFFFF;
    value[s] = g.Read<float>(open ? guest::core::title::kSmoothStepC3 : guest::core::title::kFloatTwo);
  }
  // Eight words and three floats: more than the typed call form carries.
  PPCContext& c = g.ctx;
  // The register order has to match what AddDebugTriangleEntry unpacks: owner, three positions,
  // fill colour, three corner colours. The drawer's word at +8 is the owner whose list receives
  // the triangle.
  c.r3.u64 = g.Read<u32>(drawer + 8);
  c.r4.u64 = vertex[0];
  c.r5.u64 = vertex[1];
  c.r6.u64 = vertex[2];
  c.r7.u64 = colour;
  c.r8.u64 = vertex_colour[0];
  c.r9.u64 = vertex_colour[1];
  c.r10.u64 = vertex_colour[2];
  // Floating-point registers hold doubles, so the three values are widened here and narrowed again
  // by the entry. They start at f1, not f0.
  for (u32 s = 0; s < 3; ++s) c.f[1 + s] = static_cast<double>(value[s]);
  CallAddress(c, g.base, AddressOf(guest::input::routine::AddDebugTriangleEntry));
  return 0;
}
GUEST_FUNCTION(0x82111B40, DrawDebugTriangle);

// Builds one record in the frame and appends it to the owner's list. The corners arrive as
// addresses of four floats each, the other values directly.
void AddDebugTriangle(Guest& g, u32 owner, u32 a, u32 b, u32 c, u32 colour, u32 colour_a, u32 colour_b,
                      u32 colour_c, float value_a, float value_b, float value_c) {
  GuestFrame frame(g, 80);
  const u32 record = frame.Locals();
  const u32 corners[] = {a, b, c};
  for (u32 s = 0; s < 3; ++s) {
    // Words are copied rather than floats, so the bit patterns stay as they are. Corner s lands at
    // 16 * s: corner 2 fills bytes 32 to 47, and the colour follows at 48.
    for (u32 w = 0; w < 16; w += 4) g.Write<u32>(record + 16 * s + w, g.Read<u32>(corners[s] + w));
  }
  g.Write<u32>(record + offsetof(DebugTriangle, colour), colour);
  const u32 colours[] = {colour_a, colour_b, colour_c};
  const float values[] = {value_a, value_b, value_c};
  for (u32 s = 0; s < 3; ++s) {
    g.Write<u32>(record + offsetof(DebugTriangle, vertex_colours) + 4 * s, colours[s]);
    g.Write<float>(record + offsetof(DebugTriangle, vertex_values) + 4 * s, values[s]);
  }
  const u32 list = owner + debug_triangle::kList;
  // The append is given the count the list should reach, not an index: a list of four entries
  // passes 5. The record's address is valid until this function returns.
  g.Call(guest::world::routine::TriangleListAppend, list, g.Read<s32>(list + 4) + 1, record);
}
namespace {
// Takes the arguments straight from the registers, because eight words and three floats do not fit
// the typed call form. DrawDebugTriangle fills the same registers.
void AddDebugTriangleEntry(PPCContext& c, u8* base) {
  Guest g(c, base);
  AddDebugTriangle(g, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32,
                   static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3]));
}
}  // namespace
GUEST_FUNCTION(0x82111A68, AddDebugTriangleEntry);

// Frees the list's storage and clears its data, count and capacity, so that no pointer to the
// freed block stays behind. The object's own memory is not released here.
void DebugPrimitiveListDestroy(Guest& g, u32 object) {
  g.Call(guest::console::routine::AlignedFree, g.Read<u32>(object + debug_triangle::kList));
  for (u32 w = 0; w < 12; w += 4) g.Write<u32>(object + debug_triangle::kList + w, 0);
  g.Write<u32>(object, guest::core::title::kRootVtable_820029B4);
}
GUEST_FUNCTION(0x82111AF0, DebugPrimitiveListDestroy);

// ---------------------------------------------------------------------------
// Shared slot user: the first use takes a slot and sets it up from the
// source's owned record.

void AcquireSlotUser(Guest& g, u32 record) {
  // The count goes up on each call, but the set-up below runs just for the step from 0 to 1. Later
  // users share the slot and result already in the record.
  const u32 uses = g.Read<u32>(record + offsetof(SlotUser, uses)) + 1;
  g.Write<u32>(record + offsetof(SlotUser, uses), uses);
  if (uses != 1) return;
  const s32 slot = g.Call(guest::objects::routine::AllocSlot80);
  g.Write<s32>(record + offsetof(SlotUser, slot), slot);
  u32 owned = 0;
  // A dead source handle leaves owned at 0. The slot is then still taken and its effects still
  // set, with a data pointer of 0.
  if (const u32 source = members::LiveHandleTarget(g, g.Read<u32>(record + offsetof(SlotUser, source)))) {
    owned = g.Read<u32>(source + 248);
    if (owned & 1) owned = 0;  // a tagged pointer owns nothing
  }
  const u32 data = owned != 0 ? g.Read<u32>(owned + 8) : 0;
  // A slot of -1 passes 0 as the group address. Otherwise records are 80 bytes apart, so slot 2
  // lies 160 bytes past the first.
  g.Call(guest::render::routine::EffectGroupSetEffects, slot == -1 ? 0u : guest::core::title::kSubmixChannelRecords + 80 * static_cast<u32>(slot),
         core::CountedArrayCount(g, data), data);
  // Without an owned record, or with a dead target in it, the result field keeps the value it had.
  if (owned == 0) return;
  if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(owned + 12))) {
    const u32 result =
        static_cast<u32>(g.Call(guest::input::routine::ProcessFloats, target, 0u, 0u, 0u, g.Read<float>(guest::core::title::kFloatZero)));
    g.Write<u32>(record + offsetof(SlotUser, result), result);
  }
}
GUEST_FUNCTION(0x82111810, AcquireSlotUser);

// ---------------------------------------------------------------------------
// The engine hub's model, drawn for a node whose record is flagged.

void DrawHubModelIfFlagged(Guest& g, u32 node, u32 context, u32, u32 stamp) {
  if (g.Read<u32>(node + 124) == stamp) return;
  // The stamp is written before the other tests, so a node that turns out to have nothing to draw
  // is not examined again under the same stamp.
  g.Write<u32>(node + 124, stamp);
  const u32 record = g.Read<u32>(node + 256);
  if (record == 0 || (g.Read<u32>(record + 160) & 0x01000000) == 0) return;
  const u32 hub = g.Read<u32>(guest::core::title::kSceneServices);
  // The hub can be absent and its model handle dead; both cases end as 0 and draw nothing.
  const u32 model = hub != 0 ? members::LiveHandleTarget(g, g.Read<u32>(hub + 248)) : 0;
  if (model == 0) return;
  nodes::SubmitModelDraw(g, context, model, 0, 0, g.Read<u16>(model + 114), 0, node, 0, 0,
                         g.Read<float>(guest::core::title::kFloatZero), g.Read<float>(guest::core::title::kFloatOne));
}
GUEST_FUNCTION(0x82112410, DrawHubModelIfFlagged);

// ---------------------------------------------------------------------------
// Class56 and Class67 virtuals

GUEST_TYPE_VIRTUAL(0x821120F8, AddressOf(guest::input::routine::Class56GetType));
GUEST_COPY_FROM(0x821120B8, {.cast = AddressOf(guest::input::routine::Class56Cast), .steps = {classes::CopyCall(AddressOf(guest::render::routine::ZoneVolumeCopyShape))}});
GUEST_COPY_FROM(0x82111F68, {.cast = AddressOf(guest::input::routine::Class67Cast), .steps = {classes::CopyCall(AddressOf(guest::objects::routine::FourVectorRecordCopyFrom))}});
// The checked casts the copies use.
GUEST_CHECKED_CAST(0x8210AC18, AddressOf(guest::input::routine::Class56GetType));
GUEST_CHECKED_CAST(0x8210ABC8, AddressOf(guest::input::routine::Class67GetType));

namespace {
// The versioned and the sized load below both use this table, so a changed offset affects both.
constexpr classes::LoadField kClass67Fields[] = {
    {.offset = 96, .kind = classes::FieldKind::kPlacement},
    {.offset = 160, .kind = classes::FieldKind::kRaw4},
};
// First and last are both 2, so the row covers that one version. It names two base loaders because
// each of the two load forms needs its own.
constexpr classes::LoadTableRow kClass67Load{.version = 2, .first = 2, .last = 2,
                                             .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                             .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                             .fields = kClass67Fields};
}  // namespace
GUEST_VERSIONED_LOAD(0x82112018, kClass67Load);
GUEST_SIZED_LOAD(0x82111FA8, kClass67Load);

// The class's own vtable is put back first, then the array is freed through the address of its
// field, and the root vtable goes in last. The object's memory stays allocated.
void ArrayHolderDestroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kArrayHolderVtable);
  g.Call(guest::core::routine::FreeCountedArray, object + 8);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82112100, ArrayHolderDestroy);

// The array at +88 must go before the base destroy, which ends the object's life as a managed
// object.
void OwnedHolderDestroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kOwnedHolderVtable);
  g.Call(guest::world::routine::FreeAlignedCountedArray, object + 88);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x82111CF0, OwnedHolderDestroy);

}  // namespace corvale::guest::input::holders

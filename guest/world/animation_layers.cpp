// Animation layers of a model: switching a layer on or off over a fade,
// setting a target on the members of a layer's parts, and writing a track
// record (a bone chain) to a bit stream.
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/world/animation.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

using core::BitStream;
namespace bits = core::address;

namespace {

// The entry of layer `index`, or 0 for an index outside the table (a
// negative one included).
u32 LayerEntry(const Guest& g, u32 set, s32 index) {
  const u32 table = g.Read<u32>(set + kEntryTable);
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, table)) return 0;
  return table + kEntrySize * static_cast<u32>(index);
}

}  // namespace

// A positive word at +8 is what counts as switched on; asking for the state the layer already has
// returns without restarting its fade.
void FadeEntrySetSwitchLayer(Guest& g, u32 set, s32 index, u8 on, s32 length) {
  const u32 entry = LayerEntry(g, set, index);
  if (entry == 0) return;
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  const bool on_now = g.Read<float>(entry + 8) > zero;
  if ((on != 0) == on_now) return;
  // The default is settled before the zero test, so a quotient of 0 takes the immediate branch and
  // never becomes a divisor.
  if (length < 0) length = g.Read<s32>(guest::core::title::kTimebaseFrequency) / 5;
  if (length == 0) {
    const float v = on != 0 ? one : zero;
    g.Write<float>(entry + 4, v);
    // +8 gets the value too, as the next call reads the on state from it.
    g.Write<float>(entry + 8, v);
  } else {
    const float end = on != 0 ? one : g.Read<float>(guest::core::title::kFloatMinusOne);
    // The level at +4 stays, so a fade can turn round midway: length 50 gives 0.02 for on and
    // -0.02 for off.
    g.Write<float>(entry + 8, end / static_cast<float>(length));
  }
  const u32 head = g.Read<u32>(entry);
  if (on != 0 || head == 0) return;
  const u8 flags = g.Read<u8>(head + 32);
  if ((flags & kPartEndHandled) != 0) return;
  // Both bits are set before the handle is resolved, so the step below is not tried again while
  // 0x02 stays set, even when the handle names nothing now.
  g.Write<u8>(head + 32, flags | kPartEndHandled | kPartFinished);
  const u32 controller = core::ResolveHandle(g, g.Read<u32>(head));
  if (controller == 0) return;
  const u32 list = g.Read<u32>(controller + 128);
  g.Call(guest::objects::routine::CopyValueArrays, set, FullCount(g, list), list, 0u, 0u);
}
GUEST_FUNCTION(0x820FDC78, FadeEntrySetSwitchLayer);

// The index is checked here: one outside the table changes nothing.
void FadeEntrySetSetMemberTarget(Guest& g, u32 set, s32 index, u32 key, u32 /*unused*/, s32 length,
                                 float target) {
  const u32 entry = LayerEntry(g, set, index);
  if (entry == 0) return;
  const u32 head = g.Read<u32>(entry);
  const u32 k0 = g.Read<u32>(key), k1 = g.Read<u32>(key + 4);
  for (u32 part = head; part != 0;) {
    if (const u32 controller = core::ResolveHandle(g, g.Read<u32>(part)); controller != 0) {
      const u32 members = g.Read<u32>(controller + 96);
      for (u32 i = 0, n = FullCount(g, members); i < n; ++i) {
        const u32 m = g.Read<u32>(members + 4 * i);
        // Both key words must match, and the loop goes on after a match, so duplicates of a key
        // all get the target.
        if (m == 0 || g.Read<u32>(m + 12) != k0 || g.Read<u32>(m + 16) != k1) continue;
        // Member i of the controller pairs with the part's 12-byte track i; member 3 has its track
        // 36 bytes into the table.
        const u32 track = g.Read<u32>(part + 28) + 12 * i;
        // Kept from before the call: a request that leaves both words as they were does not mark
        // the pose.
        const float old_target = g.Read<float>(track + 4), old_rate = g.Read<float>(track + 8);
        g.Call(guest::render::routine::SmoothedParamBlockSetTarget, part, i, 0u, length, target);
        EnterScalarFloatMode(g.ctx);
        if (g.Read<float>(track + 4) != old_target || g.Read<float>(track + 8) != old_rate) {
          g.Write<u16>(set + kAnimationFlags, g.Read<u16>(set + kAnimationFlags) | kPoseChanging);
        }
      }
    }
    part = g.Read<u32>(part + 4);
    if (part == head) break;
  }
}
GUEST_FUNCTION(0x820FDE08, FadeEntrySetSetMemberTarget);

namespace {

// Writes the three position words, then three angles derived from the matrix. `angles` is scratch
// that each call overwrites, so one buffer serves a whole record.
void WritePlacement(Guest& g, Ptr<BitStream> stream, u32 matrix, u32 position, u32 angles) {
  g.Call(guest::render::routine::MatrixToAngleVector, matrix, angles);
  for (u32 k = 0; k < 3; ++k) g.Call(guest::core::routine::BitStreamWriteFixed, stream, g.Read<float>(position + 4 * k), 14, 11, 0u);
  for (u32 k = 0; k < 3; ++k) g.Call(guest::core::routine::BitStreamWriteFixed, stream, g.Read<float>(angles + 4 * k), 9, 2, 1u);
}

}  // namespace

void FadeEntrySetWriteRecord(Guest& g, u32 set, s32 index, Ptr<BitStream> stream, u8 enable) {
  if (enable == 0) return;
  const u32 table = g.Read<u32>(set + kTrackTable);
  const u32 n = core::CountedArrayCount(g, table);
  if (index < 0 || static_cast<u32>(index) >= n) return;
  const u32 record = table + kNodeSize * static_cast<u32>(index);
  GuestFrame frame(g, 16);
  const u32 angles = frame.Locals();
  // The reader takes as many copies as there are records, all into the one
  // record it was asked for.
  for (u32 copy = 0; copy < n; ++copy) {
    // The order and widths of these writes are the stream format, so the reading side must change
    // with them. With three records, index 1 is written three times in full.
    WritePlacement(g, stream, record + 16, record + 64, angles);
    g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(record + 80), 1u);
    g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(record + 100), 32, 1u);
    s32 current = -1;
    s32 position = 0;
    for (u32 node = g.Read<u32>(record + 92); node != 0; ++position) {
      // `current < 0` keeps the first match: in a ring A, B, C with B at +96 the index is 1. An
      // empty ring, or one without that node, leaves -1.
      if (node == g.Read<u32>(record + 96) && current < 0) current = position;
      WritePlacement(g, stream, node, node + 48, angles);
      g.Call(guest::core::routine::BitStreamWriteU32, stream, static_cast<u32>(g.Read<u16>(node + 64)), 4, 1u);
      g.Call(guest::core::routine::BitStreamWriteU32, stream, static_cast<u32>(g.Read<s16>(node + 66)), 16, 1u);
      g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(node + 68), 1u);
      g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(node + 72), 1u);
      node = g.Read<u32>(node + 80);
      if (node == g.Read<u32>(record + 92)) break;
    }
    // The index can only follow the nodes, as the walk over them finds it.
    g.Call(guest::core::routine::BitStreamWriteU32, stream, static_cast<u32>(current), 32, 1u);
  }
}
GUEST_FUNCTION(0x820FCFA8, FadeEntrySetWriteRecord);

}  // namespace corvale::guest::world

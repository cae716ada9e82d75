// Reads one animation layer's state from a world-state bit stream: the full
// form replaces the layer's ring of part records, the switch form switches
// the layer and may restart its animation and retarget its parts' members.
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/render/animation_layer_reader.h"
#include "guest/world/animation.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using core::BitStream;
namespace bits = core::address;

namespace {

void Fixed(Guest& g, Ptr<BitStream> stream, u32 to, s32 i, s32 f) {
  g.Call(guest::core::routine::BitStreamReadFixed, stream, to, i, f, 1u);
}
void Float(Guest& g, Ptr<BitStream> stream, u32 to) { g.Call(guest::core::routine::BitStreamReadFloat, stream, to, 1u); }

// Fields a-g of one part record into `part` (a scratch record when the
// allocation failed: the fields are consumed all the same).
void ReadPart(Guest& g, Ptr<BitStream> stream, u32 part, bool allocated, u32 scratch) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, part, stream);
  Fixed(g, stream, part + 12, 2, 8);
  Fixed(g, stream, part + 16, 2, 16);
  Float(g, stream, part + 20);
  const u32 animation = core::ResolveHandle(g, g.Read<u32>(part));
  // The stream carries no member count. It comes from the resolved animation, so an unresolved
  // handle means that no member values are read.
  const u32 members = animation != 0 ? world::FullCount(g, g.Read<u32>(animation + world::kControllerMembers)) : 0;
  if (animation != 0 && allocated) {
    const float zero = g.Read<float>(guest::core::title::kFloatZero);
    for (u32 k = 0; k < 3; ++k) g.Write<float>(scratch + 4 * k, zero);
    // The resize must come before the reads below, which reuse `scratch` and would overwrite the
    // zero vector passed here.
    g.Call(guest::render::routine::Array12Resize, part + 28, members, scratch);
  }
  g.Call(guest::core::routine::BitStreamReadS32, stream, scratch, 16, 1u);
  // The low 16 bits are sign-extended into the field: 0xFFFE is stored as -2.
  g.Write<s32>(part + 24, static_cast<s32>(static_cast<s16>(g.Read<u32>(scratch) & 0xFFFF)));
  g.Call(guest::core::routine::BitStreamReadU32, stream, scratch, 8, 1u);
  g.Write<u8>(part + 32, static_cast<u8>(g.Read<u32>(scratch)));
  if (animation == 0) return;
  const u32 tracks = allocated ? g.Read<u32>(part + 28) : 0;
  const u32 held = allocated ? core::CountedArrayCount(g, tracks) : 0;
  for (u32 k = 0; k < members; ++k) {
    // Three floats are consumed for each member even when the array is shorter. With 5 members and
    // 3 held, the last two go to `scratch`, which keeps the stream in step.
    for (u32 lane = 0; lane < 3; ++lane) Float(g, stream, k < held ? tracks + 12 * k + 4 * lane : scratch);
  }
}

// Parts form a circular doubly linked list, next at +4 and previous at +8, with the head's address
// in the entry's first word. The head's previous link is the last part, so appending needs no
// walk. In a ring of one, `last` is the head itself and both of its links come to point at the new
// part.
void AppendToRing(Guest& g, u32 entry, u32 part) {
  const u32 head = g.Read<u32>(entry);
  if (head == 0) {
    g.Write<u32>(entry, part);
    g.Write<u32>(part + 4, part);
    g.Write<u32>(part + 8, part);
    return;
  }
  const u32 last = g.Read<u32>(head + 8);
  g.Write<u32>(part + 8, last);
  g.Write<u32>(part + 4, head);
  g.Write<u32>(last + 4, part);
  g.Write<u32>(head + 8, part);
}

}  // namespace

void FadeEntrySetReadEntry(Guest& g, u32 set, s32 index, Ptr<BitStream> stream, u8 full_form) {
  const u32 table = g.Read<u32>(set + world::kEntryTable);
  // A negative index is outside the table as well.
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, table)) return;
  const u32 entry = table + world::kEntrySize * static_cast<u32>(index);
  GuestFrame frame(g, 96);
  // One frame serves four uses: weight at 0, rate at 4, 32 bytes of scratch at 16, and at 48 a
  // stand-by record with room for the 36 bytes of a part.
  const u32 weight = frame.Locals(), rate = weight + 4, scratch = weight + 16, spare = weight + 48;
  // Both forms carry these two values, but only the full form stores them; the switch form reads
  // them just to move past them.
  Fixed(g, stream, weight, 2, 8);
  Fixed(g, stream, rate, 2, 14);
  if (full_form != 0) {
    // The old ring is released before new parts are appended, since AppendToRing links onto
    // whatever head the entry holds.
    g.Call(guest::render::routine::SlotTableRelease, set, index);
    g.Write<u32>(entry + 4, g.Read<u32>(weight));
    g.Write<u32>(entry + 8, g.Read<u32>(rate));
    // A 1 bit precedes each part and any other result ends the list, so a part that could not be
    // allocated must still be read in full for the next bit to be found.
    while (core::ReadRawBit(g, stream) == 1) {
      const u32 allocator = g.Read<u32>(guest::core::title::kObjectHeap);
      const u32 part = allocator != 0 ? g.CallVirtual<u32>(allocator, 4, 36u, 0u, 0u, -1) : 0;
      if (part == 0) {
        ReadPart(g, stream, spare, false, scratch);
        continue;
      }
      g.Call(guest::effects::routine::SlotRecordConstruct, part);
      ReadPart(g, stream, part, true, scratch);
      AppendToRing(g, entry, part);
    }
    return;
  }
  const u32 on = core::ReadRawBit(g, stream);
  g.Call(guest::world::routine::FadeEntrySetSwitchLayer, set, index, on, -1);
  // The second bit is read only when the layer is on; reading it regardless would shift everything
  // that follows.
  if (on == 0 || core::ReadRawBit(g, stream) == 0) return;
  g.Call(guest::core::routine::BitStreamReadU32, stream, scratch, 8, 1u);
  // The sequence is copied out at once because the object reference is read into the same scratch
  // word.
  const u8 sequence = static_cast<u8>(g.Read<u32>(scratch));
  g.Call(guest::core::routine::BitStreamReadObjectRef, scratch, stream);
  const u32 handle = g.Read<u32>(scratch);
  Fixed(g, stream, scratch + 4, 1, 8);
  // An unchanged sequence leaves the running animation alone, yet the member targets below are
  // still read and applied.
  if (g.Read<u8>(entry + 12) != sequence) {
    g.Call(guest::render::routine::SlotTableAttach, set, index, handle, g.Read<float>(scratch + 4));
  }
  const u32 animation = core::ResolveHandle(g, handle);
  if (animation == 0) return;
  for (u32 k = 0; k < world::FullCount(g, g.Read<u32>(animation + world::kControllerMembers)); ++k) {
    Fixed(g, stream, scratch + 8, 2, 8);
    Fixed(g, stream, scratch + 12, 2, 14);
    EnterScalarFloatMode(g.ctx);
    const float e = g.Read<float>(scratch + 12);
    u32 frames = 0;
    if (e != g.Read<float>(guest::core::title::kFloatZero)) {
      const float per = g.Read<float>(guest::core::title::kFloatOne) / e;
      // The rate becomes a whole number of frames, rounded toward zero: 0.25 gives 4 and 0.375
      // gives 2. A rate of zero skips the division and leaves 0.
      frames = static_cast<u32>(ConvertToDoublewordTruncated(per));
    }
    const u32 member = g.Read<u32>(g.Read<u32>(animation + world::kControllerMembers) + 4 * k);
    const u32 key = scratch + 16;
    // A null member still gets its call, with a key of two zero words, after its two values have
    // been taken from the stream.
    g.Write<u32>(key, member != 0 ? g.Read<u32>(member + 12) : 0);
    g.Write<u32>(key + 4, member != 0 ? g.Read<u32>(member + 16) : 0);
    g.Call(guest::world::routine::FadeEntrySetSetMemberTarget, set, index, key, 0u, frames, g.Read<float>(scratch + 8));
  }
}
GUEST_FUNCTION(0x82149A88, FadeEntrySetReadEntry);

// Clears every layer; the count is read again before each clearing.
void ClearAllAnimationLayers(Guest& g, u32 model) {
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(model + world::kEntryTable)); ++i) {
    g.Call(guest::render::routine::SlotTableRelease, model, i);
  }
}
GUEST_FUNCTION(0x8214A018, ClearAllAnimationLayers);

}  // namespace corvale::guest::render

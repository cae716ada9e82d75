// A linked slot set: eight weighted slots and eight plain handles, each
// naming an object whose member records are drawn with the slot's weight;
// and its slots written to and read from the world-state bit streams.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/layer_submission.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
struct LinkedSlot {
  be<u8> enabled;
  u8 pad0[3];
  be<float> weight;
  be<float> value;
  be<u16> word;
  u8 pad1[2];
  be<u32> handle;
};
GUEST_SIZE(LinkedSlot, 20);

struct LinkedSlotSet {
  be<u32> handles[8];  // group B, 0 = empty
  LinkedSlot slots[8];  // group A
  u8 pad0[4];
  be<float> weight;     // of every group-B draw
};
GUEST_OFFSET(LinkedSlotSet, slots, 32);
GUEST_OFFSET(LinkedSlotSet, weight, 196);

inline constexpr u32 kSlotCount = 8;
inline constexpr u32 kMembers = 88;    // of a linked object: typed array of member records
inline constexpr u32 kSubRecord = 112;  // of a linked object
inline constexpr u32 kMemberHandle = 8;
inline constexpr u16 kGroupBFlags = 8192;

// Each member record of the linked object whose handle resolves is drawn.
void DrawMembers(Guest& g, u32 context, u32 linked, u16 flags, float weight) {
  const u32 members = g.Read<u32>(linked + kMembers);
  if (members == 0) return;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  for (s32 i = 0; i < g.Read<s32>(members - 4); ++i) {
    const u32 member = g.Read<u32>(members + 4 * static_cast<u32>(i));
    const u32 object = core::ResolveHandle(g, g.Read<u32>(member + kMemberHandle));
    if (object == 0) continue;
    CallWithStackedWords(g, AddressOf(guest::input::routine::SubmitModelDraw),
                         {context, object, 0, 0, 1, flags, linked + kSubRecord, 0}, zero, weight, {0});
  }
}
}  // namespace

// LinkedSlotSet::Draw (set, context); the third word its callers pass is
// not read.
void LinkedSlotSetDraw(Guest& g, u32 set, u32 context, u32) {
  const auto& s = g.At(Ptr<LinkedSlotSet>(set));
  for (u32 k = 0; k < kSlotCount; ++k) {
    if (s.slots[k].enabled == 0) continue;
    const u32 linked = core::ResolveHandle(g, s.slots[k].handle);
    if (linked != 0) DrawMembers(g, context, linked, 0, s.slots[k].weight);
  }
  for (u32 k = 0; k < kSlotCount; ++k) {
    const u32 linked = core::ResolveHandle(g, s.handles[k]);
    if (linked != 0) DrawMembers(g, context, linked, kGroupBFlags, s.weight);
  }
}
GUEST_FUNCTION(0x8210F828, LinkedSlotSetDraw);

// (slot, stream): the form the slot reader reads: a bit, the two floats
// packed with (2, 10, 1), the word at +12 (as the reader takes it, a
// 32-bit field) and the object reference.
void WriteLinkedSlot(Guest& g, u32 slot, Ptr<core::BitStream> stream) {
  const auto& s = g.At(Ptr<LinkedSlot>(slot));
  g.Call(guest::core::routine::BitStreamPutBit, stream, u8{s.enabled});
  g.Call(guest::core::routine::BitStreamWriteFixed, stream, float{s.weight}, 2, 10, u8{1});
  g.Call(guest::core::routine::BitStreamWriteFixed, stream, float{s.value}, 2, 10, u8{1});
  g.Call(guest::core::routine::WriteBitS32, slot + offsetof(LinkedSlot, word), stream.address);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, slot + offsetof(LinkedSlot, handle), stream);
}
GUEST_FUNCTION(0x820EC2C0, WriteLinkedSlot);

void LinkedSlotSetWriteSlots(Guest& g, u32 set, Ptr<core::BitStream> stream) {
  for (u32 k = 0; k < kSlotCount; ++k) {
    g.Call(guest::render::routine::WriteLinkedSlot, set + offsetof(LinkedSlotSet, slots) + sizeof(LinkedSlot) * k, stream);
  }
}
GUEST_FUNCTION(0x8210FA38, LinkedSlotSetWriteSlots);

void LinkedSlotSetReadSlots(Guest& g, u32 set, Ptr<core::BitStream> stream) {
  for (u32 k = 0; k < kSlotCount; ++k) {
    g.Call(guest::world::routine::ReadMarkerRecord, set + offsetof(LinkedSlotSet, slots) + sizeof(LinkedSlot) * k, stream);
  }
}
GUEST_FUNCTION(0x8210FA70, LinkedSlotSetReadSlots);

}  // namespace corvale::guest::render

// The spatial node's destructor body, the initial-state restores of Class45
// and of the Class90 family, and the slot records of a slot table: their
// construction and the release of a slot's ring.
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/slot_records.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {

namespace {

using render::SlotRecord;
using render::SlotRingLinks;

// The fields of the restores: Class45's current part set (+400..+416) and
// its initial one (+424..+456); the Class90 family's scale, initial and
// current values and the viewport-dirty byte.
struct Class45Restore {
  u8 node[400];
  be<u32> parts;
  be<u32> words[3];
  be<float> weight;
  u8 unknown_420[4];
  be<u32> initial_parts;
  be<u32> initial_words[3];
  u8 unknown_440[16];
  be<float> initial_weight;
};
GUEST_OFFSET(Class45Restore, parts, 400);
GUEST_OFFSET(Class45Restore, weight, 416);
GUEST_OFFSET(Class45Restore, initial_parts, 424);
GUEST_OFFSET(Class45Restore, initial_words, 428);
GUEST_OFFSET(Class45Restore, initial_weight, 456);

struct Class90Restore {
  u8 node[524];
  be<float> scale;
  be<u32> initial_word;
  be<float> initial_value;
  u8 unknown_536[8];
  u8 viewports_dirty;
  u8 unknown_545[3];
  be<float> value;
  be<u32> word;
};
GUEST_OFFSET(Class90Restore, scale, 524);
GUEST_OFFSET(Class90Restore, initial_word, 528);
GUEST_OFFSET(Class90Restore, initial_value, 532);
GUEST_OFFSET(Class90Restore, viewports_dirty, 544);
GUEST_OFFSET(Class90Restore, value, 548);
GUEST_OFFSET(Class90Restore, word, 552);

}  // namespace

// The destructor body every spatial node destructor ends in: the node leaves
// its owner (moved, committed, and out of the owner's second ring when it is
// on it) and is left with the root class's table; the memory stays.
u32 SpatialNodeDestroyBody(Guest& g, u32 node) {
  auto& n = g.At<render::SpatialNode>(node);
  n.vtable = render::title::kSpatialNodeVtable;
  if (const u32 owner = n.owner; owner != 0) {
    g.Call(guest::render::routine::SpatialNodeMarkMoved, node);
    g.Call(guest::input::routine::SpatialNodeCommit, node);
    if ((n.flags & render::kNodeInSecondRing) != 0) {
      g.Call(guest::objects::routine::SpatialNodeRemoveFromSecondRing, owner, node);
    }
  }
  n.vtable = guest::core::title::kRootVtable;
  return node;
}
GUEST_FUNCTION(0x8212E350, SpatialNodeDestroyBody);

// Class45: the base restore, then the current part set from the initial one.
void Class45RestoreInitialState(Guest& g, u32 object) {
  g.Call(guest::effects::routine::SpatialNodeRestoreBaseState, object);
  auto& o = g.At<Class45Restore>(object);
  g.Call(guest::render::routine::Array64Assign, object + offsetof(Class45Restore, parts),
         object + offsetof(Class45Restore, initial_parts));
  o.weight = o.initial_weight.value();
  for (int i = 0; i < 3; ++i) o.words[i] = o.initial_words[i].value();
}
GUEST_FUNCTION(0x8212DF48, Class45RestoreInitialState);

// The Class90 family: the base restore, the current value from the initial
// one times the scale, the word, and the viewport slots once more when they
// were changed since.
void Class90RestoreInitialState(Guest& g, u32 object) {
  g.Call(guest::effects::routine::SpatialNodeRestoreBaseState, object);
  auto& o = g.At<Class90Restore>(object);
  EnterScalarFloatMode(g.ctx);
  o.value = o.initial_value.value() * o.scale.value();
  o.word = o.initial_word.value();
  if (o.viewports_dirty != 0) {
    g.Call(guest::input::routine::PartModelReleasePartBuffers, object);
    g.At<Class90Restore>(object).viewports_dirty = 0;
  }
}
GUEST_FUNCTION(0x8212EBF0, Class90RestoreInitialState);

// A fresh slot record: no object, off every ring, neutral floats, no
// elements, no flags.
u32 SlotRecordConstruct(Guest& g, u32 record) {
  auto& r = g.At<SlotRecord>(record);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  r.handle = 0;
  r.next = 0;
  r.previous = 0;
  for (const u32 at : {12u, 16u, 20u}) g.Write<u32>(record + at, zero);
  r.value = 0;
  r.elements = 0;
  r.flags = 0;
  return record;
}
GUEST_FUNCTION(0x8212DE80, SlotRecordConstruct);

// (-, address of the ring's head word, first record): frees records from
// `first` round the ring until the walk comes back to the record that was
// the head at entry or the ring is empty. A record that is off the ring has
// no next record to go on with: the walk ends at its zero link.
void ReleaseSlotRing(Guest& g, u32, u32 head, u32 first) {
  if (first == 0) return;
  const u32 head_at_entry = g.Read<u32>(head);
  for (u32 record = first;;) {
    const u32 next = g.At<SlotRecord>(record).next;
    core::RingUnlink(g, head, record, SlotRingLinks{});
    g.Call(guest::core::routine::FreeCountedArray, record + offsetof(SlotRecord, elements));
    g.Call(guest::core::routine::FreeToOwningHeap, record);
    if (next == 0) {
      if (g.Read<u32>(head) != 0) {
        GUEST_LOG_ONCE(kWarning, "corvale: a released slot record {:08X} was not on its slot's ring", record);
      }
      return;
    }
    record = next;
    if (record == head_at_entry || g.Read<u32>(head) == 0) return;
  }
}
GUEST_FUNCTION(0x8212DFA0, ReleaseSlotRing);

}  // namespace corvale::guest::effects

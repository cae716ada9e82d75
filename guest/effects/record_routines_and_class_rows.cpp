// Small record routines of the effect runtime and the class rows beside
// them: the resize of 112-byte effect-record arrays, a record of four array
// members, the activation of an object into the active ring, the teardown
// of the ten static records, and the getter, type virtual, checked casts,
// copies and deleting destructor of six classes.
#include <cstring>

#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/nodes/nodes.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/platform/env_slots.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

// An element of the effect runtime's record arrays: what a resize carries is
// the u16 at +0 and +16..+103 (four vectors, three floats, three words).
struct EffectRecord {
  be<u16> kind;
  u8 pad2[14];
  be<float> vectors[4][4];
  be<float> values[3];
  be<u32> words[3];
  u8 pad104[8];
};
GUEST_OFFSET(EffectRecord, vectors, 16);
GUEST_OFFSET(EffectRecord, values, 80);
GUEST_OFFSET(EffectRecord, words, 92);
GUEST_SIZE(EffectRecord, 112);

namespace {

void CopyEffectRecord(Guest& g, u32 destination, u32 source) {
  g.At<EffectRecord>(destination).kind = u16{g.At<EffectRecord>(source).kind};
  constexpr u32 from = offsetof(EffectRecord, vectors), to = offsetof(EffectRecord, pad104);
  std::memmove(g.Host(destination + from), g.Host(source + from), to - from);
}

}  // namespace

// (array slot, count, default record) -> 1, or 0 when no new array can be had
// (the slot and its records untouched). The same count changes nothing; a
// count of 0 or below frees the array and leaves the slot 0.
u32 EffectRecordArrayResize(Guest& g, u32 slot, s32 count, u32 fill) {
  const u32 old = g.Read<u32>(slot);
  const s32 old_count = static_cast<s32>(CountedArrayCount(g, old));
  if (count == old_count) return 1;
  const u32 fresh = g.Call(guest::world::routine::AllocateArray112, slot, count);
  if (fresh == 0 && count > 0) return 0;
  for (s32 i = 0; i < count; ++i) {
    const u32 at = sizeof(EffectRecord) * static_cast<u32>(i);
    CopyEffectRecord(g, fresh + at, i < old_count ? old + at : fill);
  }
  g.Call(guest::render::routine::Array112Release, slot);
  g.Write<u32>(slot, fresh);
  return 1;
}
GUEST_FUNCTION(0x82133510, EffectRecordArrayResize);

// (record, stream handle): four array members in turn, +8 as u16 values.
void RecordWithArraysBLoad(Guest& g, u32 record, u32 handle) {
  g.Call(guest::render::routine::LoadPairArrayB, record, handle);
  g.Call(guest::render::routine::LoadTwoVec3Array, record + 4, handle);
  g.Call(guest::script::routine::ChunkReaderReadU16Array, record + 8, handle);
  g.Call(guest::render::routine::LoadTwoVec3Array, record + 12, handle);
}
GUEST_FUNCTION(0x82131760, RecordWithArraysBLoad);

// (object, word): the word kept at +112, the object put last in the active
// ring, then brought up to date at its own position.
void ActiveRingActivate(Guest& g, u32 object, u32 word) {
  using input::nodes::ClaimProbe;
  g.At<ClaimProbe>(object).source = word;
  core::RingAppend<&ClaimProbe::next, &ClaimProbe::prev>(g, guest::core::title::kListHead, object);
  g.Call(guest::input::routine::ClaimProbeUpdate, object, object + u32{offsetof(ClaimProbe, position)});
}
GUEST_FUNCTION(0x82131B00, ActiveRingActivate);

// The channel set's surfaces released first, then each of the ten slot records in
// address order: its platform object (the handle at +52) freed and the record
// reset.
void StaticRecordTableTeardown(Guest& g) {
  constexpr u32 kPlatformObject = 52;
  g.Call(guest::input::routine::ChannelSetReleaseSurfaces, guest::core::title::kJobs);
  for (u32 i = 0; i < platform::env_slot::kCount; ++i) {
    const u32 record = guest::core::title::kRecords + platform::env_slot::kRecordSize * i;
    g.Call(guest::core::routine::PhysicalFree, g.Read<u32>(record + kPlatformObject));
    g.Call(guest::platform::routine::EnvSlotRecordReset, record);
  }
}
GUEST_FUNCTION(0x82131B50, StaticRecordTableTeardown);

// ---------------------------------------------------------------------------
// Class rows

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyWord;

// Class764: under Class406, flagged 0x10 when CoreAux's descriptor is.
GUEST_PARENT_FLAG_TYPE_GETTER(0x82134780, {.cache = 0x8244FC70, .parent = 0x8210FD10, .id = 764, .creator = 0x82134718,
                                           .name = 0x82006A0C,
                                           .flags_from = AddressOf(guest::core::routine::CoreAuxGetType)});
GUEST_TYPE_VIRTUAL(0x82134670, 0x82124038);  // Class15
GUEST_CHECKED_CAST(0x82134070, 0x821244F0);  // Class474
GUEST_CHECKED_CAST(0x821342A0, 0x82125480);  // Class42
// A source of another class copies nothing (the cast answers 0).
GUEST_COPY_FROM(0x821347F8, {.cast = 0x82133FD0, .steps = {CopyByte(8), CopyWord(12)}});  // Class770
GUEST_COPY_FROM(0x821349F8, {.cast = 0x82134110, .steps = {CopyByte(8), CopyWord(12)}});  // Class697
// Class93's checked copy: its member copy over a source of the class only.
GUEST_COPY_FROM(0x821256D8, {.cast = 0x821234D8, .steps = {CopyCall(AddressOf(guest::world::routine::Class93CopyMembers))}});
GUEST_DELETING_DESTRUCTOR(0x82132008, {.destructor = AddressOf(guest::input::routine::EngineHubDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class633

}  // namespace corvale::guest::effects

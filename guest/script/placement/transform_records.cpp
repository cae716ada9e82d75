// Transform records: entry i of a record set positions, rotates and scales
// entry i of the holder's instance objects, and then the one update that the
// instance's exact class asks for.

#include "guest/core/objects.h"
#include "guest/effects/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::placement {

namespace {

// Holder fields.
constexpr u32 kHolderRecordSet = 88, kHolderSlotObject = 176, kHolderInstances = 704;
// Record-set object: its counted array of transform records.
constexpr u32 kRecordSetRecords = 100;
// Transform record fields.
constexpr u32 kRecordName = 12, kRecordPosition = 64, kRecordAngles = 80, kRecordScale = 96, kRecordValue = 128;
// Virtual slots.
constexpr u32 kSlotType = 0, kSlotSetMatrix = 35, kSlotIdByName = 36;

// Element i of a counted pointer array; 0 when the array is missing or the
// index lies at or past its count.
u32 ElementOrZero(const Guest& g, u32 array, u32 i) {
  return i < CountedArrayCount(g, array) ? g.Read<u32>(array + 4 * i) : 0;
}

}  // namespace

// The index is tested against both arrays' counts: an index outside either
// does nothing (the callers keep them in step, but a record set that holds
// fewer records than the holder has instances must not be read past).
void ApplyTransformRecord(Guest& g, u32 holder, u32 i) {
  const u32 set = core::ResolveHandle(g, g.Read<u32>(holder + kHolderRecordSet));
  if (set == 0) return;
  const u32 record = ElementOrZero(g, g.Read<u32>(set + kRecordSetRecords), i);
  const u32 instance = ElementOrZero(g, g.Read<u32>(holder + kHolderInstances), i);
  if (record == 0 || instance == 0) return;

  GuestFrame frame(g, 64);
  const u32 m = frame.Locals();
  StoreVector(g.base, m + 48, LoadVector(g.base, record + kRecordPosition));
  g.Call(guest::math::routine::MatrixFromThreeAngles, m, g.Read<float>(record + kRecordAngles),
         g.Read<float>(record + kRecordAngles + 4), g.Read<float>(record + kRecordAngles + 8));
  const Vec128 scale = LoadVector(g.base, record + kRecordScale);
  for (u32 row = 0; row < 48; row += 16) {
    StoreVector(g.base, m + row, VectorMultiplyFloat(g.ctx, LoadVector(g.base, m + row), scale));
  }
  g.CallVirtual(instance, kSlotSetMatrix, m);

  const u32 slot_object = holder + kHolderSlotObject;
  const u32 id = g.CallVirtual<u32>(slot_object, kSlotIdByName, record + kRecordName, 0u);
  g.Call(guest::render::routine::LinkedSpatialNodeLinkTo, slot_object, instance, static_cast<s32>(id));

  const u32 type = g.CallVirtual<u32>(instance, kSlotType);
  if (type == g.Call(guest::render::routine::Class45GetType)) {
    g.Call(guest::effects::routine::UpdateIndexedHandleObject, instance, 0, 0, 0, 0);
  } else if (type == g.Call(guest::render::routine::Class48GetType)) {
    if (const u32 c = g.Call(routine::Class505DynamicCast, record); c != 0) {
      g.Call(guest::objects::routine::SpatialNodeSetRateValue, instance, g.Read<float>(c + kRecordValue));
    }
  } else if (type == g.Call(guest::render::routine::Class52GetType)) {
    g.Call(guest::render::routine::TrailNodeUpdate, instance);
  }
}
GUEST_FUNCTION(0x821F4B38, ApplyTransformRecord);

}  // namespace corvale::guest::script::placement

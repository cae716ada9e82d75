#include "guest/platform/env_slots.h"
#include "guest/platform/env_slot_records.h"

#include "guest/core/memory_internal.h"
#include "guest/core/objects.h"
#include "guest/kit/varargs.h"
#include "guest/objects/objects_engine.h"
#include "guest/platform/device_state.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::platform {

namespace {
namespace es = env_slot;

using es::Live;
using es::Record;
using es::State;

// The record of the object's slot index, 0 outside the ten.
u32 SlotRecord(Guest& g, u32 object) {
  const u32 index = g.Read<u32>(object + es::kObjectSlot);
  return index < es::kCount ? Record(index) : 0;
}

using SectionHold = core::CriticalSectionHold;
}  // namespace

bool EnvSlotIsOwnedBy(Guest& g, u32 handle) {
  const u32 object = handle == 0 ? 0 : core::ResolveHandle(g, handle);
  if (object == 0) return false;
  const u32 record = SlotRecord(g, object);
  return record != 0 && g.At<EnvSlotRecord>(record).owner == handle;
}
GUEST_FUNCTION(0x820DD608, EnvSlotIsOwnedBy);

bool EnvSlotRecordIsComplete(Guest& g, u32 record) {
  SectionHold hold(g, record + offsetof(EnvSlotRecord, lock));
  return Live(g, g.At<EnvSlotRecord>(record).owner) && g.At<EnvSlotRecord>(record).state == es::kComplete;
}
GUEST_FUNCTION(0x820B6570, EnvSlotRecordIsComplete);

void EnvSlotTouch(Guest& g, u32 handle) {
  if (!EnvSlotIsOwnedBy(g, handle)) return;
  const u32 object = core::ResolveHandle(g, handle);
  g.At<EnvSlotRecord>(SlotRecord(g, object)).stamp = g.Read<u32>(guest::core::title::kFrameCounter);
}
GUEST_FUNCTION(0x820DD678, EnvSlotTouch);

void EnvSlotRecordReset(Guest& g, u32 record) {
  g.At<EnvSlotRecord>(record).stamp = 0;
  g.At<EnvSlotRecord>(record).owner = 0;
  g.Write<u32>(record + offsetof(EnvSlotRecord, ready_weight), g.Read<u32>(guest::core::title::kFloatZero));
  g.At<EnvSlotRecord>(record).work = 0;
  SectionHold hold(g, record + offsetof(EnvSlotRecord, lock));
  g.At<EnvSlotRecord>(record).state = 0;
}
GUEST_FUNCTION(0x820B6520, EnvSlotRecordReset);

void CubeMapJobsDetach(Guest& g, u32 jobs, u32 record) {
  using ring = objects::SlotRing;
  for (u32 i = 0; i < ring::kEntryCount; ++i) {
    const u32 entry = ring::Entry(jobs, i);
    if (g.Read<u32>(entry + es::kJobRecord) != record) continue;
    SectionHold hold(g, ring::EntrySection(entry));
    g.Write<u32>(entry, g.Read<u32>(entry) == es::kJobWaiting ? es::kJobCancelled : 0);
  }
}

void EnvSlotRelease(Guest& g, u32 handle) {
  if (!EnvSlotIsOwnedBy(g, handle)) return;
  const u32 record = SlotRecord(g, core::ResolveHandle(g, handle));
  CubeMapJobsDetach(g, guest::core::title::kJobs, record);
  // The owner keeps its slot index; it no longer matches the record.
  EnvSlotRecordReset(g, record);
}
GUEST_FUNCTION(0x820DD6E8, EnvSlotRelease);

void EnvSlotAcquire(Guest& g, u32 handle) {
  const u32 object = handle == 0 ? 0 : core::ResolveHandle(g, handle);
  if (object == 0) return;
  const s32 now = g.Read<s32>(guest::core::title::kFrameCounter);
  // The record stamped longest before this tick, the first of equals. The
  // search starts from the tick itself, so a stamp of this tick or above it
  // (as every stamp is for a while after the tick starts again at 1) is
  // never taken: the requester waits until some slot is older than the tick.
  s32 best = -1;
  s32 oldest = now;
  s32 taken = -1;
  for (u32 i = 0; i < es::kCount && taken < 0; ++i) {
    const u32 owner = g.At<EnvSlotRecord>(Record(i)).owner;
    if (!Live(g, owner)) {
      taken = static_cast<s32>(i);
    } else if (const s32 stamp = g.Read<s32>(Record(i) + offsetof(EnvSlotRecord, stamp)); stamp < oldest) {
      oldest = stamp;
      best = static_cast<s32>(i);
    }
  }
  if (taken < 0) {
    // No slot is older than the tick (so one touched in the current frame
    // is never taken): nothing is acquired.
    if (best < 0) return;
    EnvSlotRelease(g, g.At<EnvSlotRecord>(Record(static_cast<u32>(best))).owner);
    taken = best;
  }
  const u32 record = Record(static_cast<u32>(taken));
  g.Write<u32>(object + es::kObjectSlot, static_cast<u32>(taken));
  g.Write<u32>(record + offsetof(EnvSlotRecord, ready_weight), g.Read<u32>(guest::core::title::kFloatZero));
  g.At<EnvSlotRecord>(record).owner = handle;
  g.At<EnvSlotRecord>(record).work = 0;
  g.Write<s32>(record + offsetof(EnvSlotRecord, stamp), now);
  g.Call(guest::objects::routine::LockedStateReset, record);
}
GUEST_FUNCTION(0x820DD780, EnvSlotAcquire);

void HandleLevelUpdate(Guest& g) {
  if (g.Read<s32>(guest::core::title::kCountdownRemaining) <= 0 && g.Read<u8>(guest::core::title::kCountdownActive) != 0) {
    g.Write<u8>(guest::core::title::kCountdownActive, 0);
    g.Write<s32>(guest::core::title::kCountdownRemaining, 0);
    for (u32 i = 0; i < es::kCount; ++i) {
      const u32 owner = g.At<EnvSlotRecord>(Record(i)).owner;
      if (Live(g, owner) && EnvSlotIsOwnedBy(g, owner)) EnvSlotRelease(g, owner);
    }
  }
  const float step = g.Read<float>(guest::core::title::kLevelStep), cap = g.Read<float>(guest::core::title::kFloatOne);
  for (u32 i = 0; i < es::kCount; ++i) {
    if (!EnvSlotRecordIsComplete(g, Record(i))) continue;
    const float sum = g.At<EnvSlotRecord>(Record(i)).ready_weight + step;
    g.At<EnvSlotRecord>(Record(i)).ready_weight = sum < cap ? sum : cap;
  }
  // Then the job object that owns the records advances its request slots.
  g.Call(guest::objects::routine::RequestSlotsAdvance, guest::core::title::kJobs);
}

float HandleLevelGet(Guest& g, u32 handle, u32 binding) {
  const float k0 = g.Read<float>(guest::core::title::kFloatZero);
  if (!EnvSlotIsOwnedBy(g, handle)) return k0;  // also a dead handle or an index past the ten
  if ((g.Read<u32>(binding + 4) & 0x2) != 0) return k0;
  return g.At<EnvSlotRecord>(SlotRecord(g, core::ResolveHandle(g, handle))).ready_weight;
}
GUEST_FUNCTION(0x82104C00, HandleLevelGet);

void EnvSlotPublishComplete(Guest& g) {
  for (u32 i = 0; i < es::kCount; ++i) {
    const u32 record = Record(i);
    if (Live(g, g.At<EnvSlotRecord>(record).owner) && State(g, record) == es::kComplete) {
      g.Write<u32>(record + offsetof(EnvSlotRecord, ready_weight), g.Read<u32>(guest::core::title::kFloatOne));
    }
  }
}

namespace {
// Face A, A's from- and to-corner, face B, B's from- and to-corner.
constexpr u32 kEdges[12][6] = {
    {0, 3, 0, 4, 2, 1}, {0, 0, 1, 2, 2, 1}, {0, 1, 2, 5, 0, 3}, {0, 2, 3, 3, 2, 1},
    {1, 1, 2, 4, 0, 3}, {1, 2, 3, 3, 0, 3}, {1, 3, 0, 5, 2, 1}, {1, 0, 1, 2, 0, 3},
    {3, 1, 0, 4, 2, 3}, {3, 3, 2, 5, 2, 3}, {2, 2, 3, 4, 1, 0}, {2, 1, 0, 5, 0, 1},
};
// Three (face, corner) pairs meeting at each cube corner.
constexpr u32 kCorners[8][6] = {
    {3, 0, 1, 2, 4, 3}, {3, 1, 4, 2, 0, 3}, {3, 2, 5, 3, 0, 2}, {3, 3, 1, 3, 5, 2},
    {2, 2, 0, 0, 4, 1}, {2, 3, 4, 0, 1, 1}, {2, 0, 5, 1, 1, 0}, {2, 1, 5, 0, 0, 1},
};
}  // namespace

void FilterCubeSeams(Guest& g, u32, u32 faces, u32 face_stride, s32 size, u32 level) {
  // The kernels' stacked arguments (positions 8 to 10) lie in the frame's
  // linkage area; the four corner positions {x, y} of a face fill the locals.
  GuestFrame frame(g, 32);
  const u32 points = frame.Locals();
  const s32 last = size - 1;
  const s32 xy[4][2] = {{0, 0}, {last, 0}, {last, last}, {0, last}};
  for (u32 c = 0; c < 4; ++c) {
    g.Write<s32>(points + 8 * c, xy[c][0]);
    g.Write<s32>(points + 8 * c + 4, xy[c][1]);
  }
  const auto point = [&](u32 corner) { return points + 8 * corner; };
  const auto stack = [&](std::initializer_list<u32> words) {
    u32 k = 8;
    for (const u32 word : words) g.Write<u64>(StackSlotAddress(frame.StackPointer(), k++), word);
  };
  const u32 s = static_cast<u32>(size);
  for (const auto& e : kEdges) {
    stack({e[3], point(e[4]), point(e[5])});
    g.Call(guest::objects::routine::BlendFaceEdge, 0u, faces, face_stride, s, level, e[0], point(e[1]), point(e[2]));
  }
  for (const auto& c : kCorners) {
    stack({point(c[3]), c[4], point(c[5])});
    g.Call(guest::objects::routine::AverageFaceCorner, 0u, faces, face_stride, s, level, c[0], point(c[1]), c[2]);
  }
}
GUEST_FUNCTION(0x820DD9C8, FilterCubeSeams);

}  // namespace corvale::guest::platform

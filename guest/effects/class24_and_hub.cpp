// Class24 (a shared record list with an id pair) and Class633, the hub that
// holds the current scene's object handles: construction, sized visits,
// destruction, the packed reference of a Class24 and the hub's creation.
#include <array>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

struct Class24 {
  be<u32> vtable;
  u8 base[84];
  be<u32> records;  // counted array of 32-byte records
  be<float> level;
};
GUEST_SIZE(Class24, 96);
GUEST_OFFSET(Class24, records, 88);
GUEST_OFFSET(Class24, level, 92);

inline constexpr u32 kClass24SizedVersion = 1;

}  // namespace

// (memory) -> the object: an empty record list and the neutral level.
u32 Class24Construct(Guest& g, u32 object) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, 0u);
  Class24& c = g.At(Ptr<Class24>(object));
  c.vtable = guest::input::title::kOwnedHolderVtable;
  c.records = 0;
  c.level = g.Read<float>(guest::core::title::kFloatZero);
  return object;
}
GUEST_FUNCTION(0x82129240, Class24Construct);

// Slot 4: the sized block of the save pass; the members go to the trace hooks.
void Class24VisitSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, kClass24SizedVersion);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, handle);
  g.Call(guest::render::routine::SaveArray32, object + offsetof(Class24, records), reader);
  g.Call(guest::script::routine::EmptyHook, object + offsetof(Class24, level), reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x821292E0, Class24VisitSized);

// Slot 9: the record list and the managed base released; freed with bit 0.
u32 Class24DeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::FreeCountedArray, object + offsetof(Class24, records));
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x82126728, Class24DeletingDestructor);

// (handle slot, bit stream): 0 for no object; else 1, the id, the id again as
// the handle's object reference, and the record list's floats.
void Class24PackRef(Guest& g, u32 slot, u32 stream) {
  const u32 object = core::ResolveHandle(g, g.Read<u32>(slot));
  if (object == 0) {
    g.Call(guest::core::routine::BitStreamPutBit, stream, u8{0});
    return;
  }
  g.Call(guest::core::routine::BitStreamPutBit, stream, u8{1});
  GuestFrame frame(g, 16);
  const u32 id = frame.Locals();
  const core::ManagedObject& m = g.At(Ptr<core::ManagedObject>(object));
  g.Write<u32>(id, m.id_a ^ m.id_b);
  g.Call(guest::core::routine::WriteBitU32, id, stream);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, slot, stream);
  g.Call(guest::world::routine::WriteArray32, object + offsetof(Class24, records), stream);
}
GUEST_FUNCTION(0x82129198, Class24PackRef);

// ---------------------------------------------------------------------------
// Class633: the hub.

namespace {

inline constexpr u32 kHubSize = 528;
inline constexpr u32 kHubHandlesFirst = 100;
inline constexpr u32 kHubHandlesEnd = 528;
inline constexpr u32 kHubFlagWord = 88;
inline constexpr u32 kHubNameBlock = 8;
inline constexpr u32 kHubIdA = 48, kHubIdB = 52;
inline constexpr u32 kHeapHub = 44;     // the heap's word naming the hub it holds
inline constexpr u32 kHeapStarted = 4;  // non-zero once the heap is made
inline constexpr u32 kHeapAllocateSlot = 4;
inline constexpr u32 kDeletingDestructorSlot = 9;
inline constexpr u32 kHubRegisterSlot = 13;
inline constexpr u64 kHubTableKey = 0x812D2B72B1E8A1F9;
inline constexpr u32 kHubSizedVersion = 65;

// The settings record's heap sizes: the hub's heap at +8, the second heap at +12.
inline constexpr u32 kSettingsHubHeapSize = 8;
inline constexpr u32 kSettingsSecondHeapSize = 12;

// The sized visit's order of the hub's members. kArray is the handle array at
// +108, kTraceThree the trace hook's value 3 between two runs of handles.
inline constexpr u32 kArray = 108;
inline constexpr u32 kTraceThree = 0;

constexpr auto HubVisitOrder() {
  std::array<u32, 102> order{};
  u32 n = 0;
  order[n++] = 100;
  order[n++] = kArray;
  for (const u32 at : {116u, 124u, 120u}) order[n++] = at;
  for (u32 at = 128; at <= 232; at += 4) order[n++] = at;
  for (const u32 at : {448u, 252u, 256u}) order[n++] = at;
  for (u32 at = 236; at <= 244; at += 4) order[n++] = at;
  for (u32 at = 260; at <= 280; at += 4) order[n++] = at;
  for (u32 at = 296; at <= 436; at += 4) order[n++] = at;
  for (const u32 at : {452u, 456u, 288u, 284u, 292u, 248u}) order[n++] = at;
  for (u32 at = 464; at <= 476; at += 4) order[n++] = at;
  for (const u32 at : {440u, 444u, 112u}) order[n++] = at;
  order[n++] = kTraceThree;
  for (u32 at = 480; at <= 508; at += 4) order[n++] = at;
  return std::pair{order, n};
}
constexpr auto kHubVisit = HubVisitOrder();
static_assert(kHubVisit.second == kHubVisit.first.size(), "every member of the visit has its place");

}  // namespace

// (memory, owner) -> the hub, published as the current one.
u32 Class633Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::effects::routine::SessionBaseConstruct, object, owner);
  g.Write<u32>(object, guest::input::title::kHubVtable);
  for (u32 at = kHubHandlesFirst; at < kHubHandlesEnd; at += 4) g.Write<u32>(object + at, 0);
  // A hub that no heap holds has no heap to be named in: the heap word and
  // the heap's id table are passed by.
  if (const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object); heap != 0) {
    g.Write<u32>(heap + kHeapHub, object);
    GuestFrame frame(g, 16);
    const u32 key = frame.Locals();
    g.Write<u64>(key, kHubTableKey);
    g.Call(guest::core::routine::SetTableEntryById, heap, key, guest::effects::title::kHubTableEntry);
  }
  g.Write<u32>(guest::core::title::kSceneServices, object);
  g.Write<u32>(guest::core::title::kViewSettingWordA, g.Call(guest::platform::routine::GetSortedGlobalList));
  g.Write<u32>(object + kHubIdA, 1);
  g.Write<u32>(object + kHubIdB, 1);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), object + kHubNameBlock, guest::effects::title::kHubNameFormat);
  g.CallVirtual(object, kHubRegisterSlot);
  g.Write<u32>(object + kHubFlagWord, g.Read<u32>(object + kHubFlagWord) & ~1u);
  g.Call(guest::core::routine::CreateManagers, object, u8{0}, u8{1});
  return object;
}
GUEST_FUNCTION(0x82131D70, Class633Construct);

// () -> a new hub in place of the current one (deleted first), or 0 without
// memory. The two heaps are made on first use.
u32 Class633CreateInstance(Guest& g) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const std::pair<u32, u32> heaps[] = {{guest::effects::title::kHubHeap, kSettingsHubHeapSize},
                                       {guest::effects::title::kSecondHubHeap, kSettingsSecondHeapSize}};
  for (const auto& [global, size_at] : heaps) {
    const u32 heap = g.Read<u32>(global);
    if (g.Read<u32>(heap + kHeapStarted) == 0) {
      g.Call(guest::core::routine::HeapArenaCreateRegion, heap, g.Read<u32>(settings + size_at), 0u);
    }
  }
  if (const u32 previous = g.Read<u32>(guest::core::title::kSceneServices); previous != 0) {
    g.CallVirtual(previous, kDeletingDestructorSlot, 1u);
  }
  const u32 heap = g.Read<u32>(guest::effects::title::kHubHeap);
  const u32 memory = g.CallVirtual<u32>(heap, kHeapAllocateSlot, kHubSize, 4u, 0u, 0u);
  if (memory == 0) return 0;
  return Class633Construct(g, memory, 0);
}
GUEST_FUNCTION(0x82132058, Class633CreateInstance);

// Slot 4: the sized visit of the save pass over the hub's handles.
void Class633LoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, kHubSizedVersion);
  g.Call(guest::objects::routine::SkipThreeSized, object, handle);
  g.Call(guest::core::routine::SerializeChildRings, object, reader);
  g.Call(guest::script::routine::TraceTwoValues, object + 104, reader);
  const auto& [order, count] = kHubVisit;
  for (u32 i = 0; i < count; ++i) {
    const u32 at = order[i];
    if (at == kArray) {
      g.Call(guest::render::routine::SerializeHandleArray, object + at, reader);
    } else if (at == kTraceThree) {
      g.Call(guest::script::routine::EmptyHook, 3u, reader);
    } else {
      g.Call(guest::core::routine::SerializeHandleTarget, object + at, reader);
    }
  }
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x82132148, Class633LoadSized);

}  // namespace corvale::guest::effects

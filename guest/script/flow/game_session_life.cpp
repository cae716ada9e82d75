// The game session's life after its construction: the versioned load of its
// members from the archive, its member visit, its destructor body, and the
// reset of the three world heaps that creates the session's world object.
#include "guest/script/flow/game_session_life.h"

#include <cstddef>

#include "guest/app/app.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;
using app::GameSession;

constexpr u32 kSlotDelete = 9;
constexpr u32 kSlotAfterLoad = 6;

constexpr u32 kChildren = 96;
constexpr u32 kLists = offsetof(GameSession, lists);
constexpr u32 kListSize = sizeof(app::TypedObjectList);
constexpr u32 kSaveContext = offsetof(GameSession, save_block);
constexpr u32 kOwnedArray = 6432;
constexpr u32 kSmallHeaps = offsetof(GameSession, sub_heaps);
constexpr u32 kSmallHeapCount = app::kSessionSubHeapCount + app::kSessionSlotHeapCount;
constexpr u32 kSmallHeapSize = sizeof(core::LinearHeap);
constexpr u32 kLargeHeaps = offsetof(GameSession, pools);
constexpr u32 kLargeHeapSize = sizeof(objects::MemoryPool);
constexpr u32 kHeapAllocator = 156;
static_assert(kSmallHeaps + kSmallHeapCount * kSmallHeapSize == kLargeHeaps);

// The record fields of the load.
constexpr u32 kRefPairA = 1304, kRefPairB = 1312;
constexpr u32 kObjectRecords[] = {1320, 1324, 1328, 1332, 1336};
constexpr u32 kPairArrayA = 1340, kPairArrayB = 1368;
constexpr u32 kPairA = 1344, kPairB = 1352, kPairC = 1372;
constexpr u32 kLateRecord = 1360;

// The session's first accepted and current chunk versions.
constexpr u32 kFirstVersion = 30, kVersion = 44;

// The embedded members in load order, each from the chunk version given.
struct LoadedMember {
  u32 offset;
  u32 since;
};
constexpr LoadedMember kLoadOrder[] = {
    {100, 0},   {128, 0},   {156, 0},   {184, 39},  {212, 39},  {240, 0},   {268, 0},  {296, 0},  {324, 42},
    {352, 42},  {380, 0},   {408, 36},  {436, 0},   {464, 0},   {492, 0},   {520, 0},  {548, 0},  {576, 33},
    {604, 33},  {632, 0},   {660, 0},   {688, 0},   {716, 0},   {744, 0},   {800, 0},  {828, 0},  {856, 0},
    {772, 0},   {884, 0},   {912, 0},   {940, 0},   {1080, 0},  {1108, 0},  {1136, 0}, {1164, 0}, {1192, 35},
    {1220, 0},  {1276, 0},  {1248, 0},  {968, 41},  {996, 41},  {1024, 41}, {1052, 41},
};
static_assert(std::size(kLoadOrder) == app::kSessionListCount);

// The visit's embedded members, handle members and their interleaving.
constexpr u32 kVisitedMembers[] = {100, 128, 156, 184, 212, 240, 268, 296, 324, 352, 380, 408, 436, 464, 492, 520,
                                   548, 576, 604, 632, 660, 688, 716, 744, 772, 800, 828, 856, 884, 912, 940,
                                   1080, 1108, 1136, 1164, 1192, 1220, 1248, 1276, 968, 996, 1024, 1052};
static_assert(std::size(kVisitedMembers) == app::kSessionListCount);
constexpr u32 kVisitedHandles[] = {1304, 1312, 1320, 1324, 1328, 1332};
constexpr u32 kLateHandles[] = {1336, 1360};

// The world heaps that the reset rebuilds (the arena word of each large
// heap), with the memory configuration's size table of each.
constexpr u32 kWorldHeapA = kLargeHeaps + 0 * kLargeHeapSize;
constexpr u32 kWorldHeapB = kLargeHeaps + 1 * kLargeHeapSize;
constexpr u32 kWorldHeapC = kLargeHeaps + 2 * kLargeHeapSize;
constexpr u32 kHeapArena = offsetof(core::Heap, arena);
struct HeapSize {
  u32 heap;
  u32 table;
};
constexpr HeapSize kWorldHeapSizes[] = {{kWorldHeapA, 44}, {kWorldHeapC, 64}, {kWorldHeapB, 84}};
constexpr u32 kWorldHeapReleaseOrder[] = {kWorldHeapB, kWorldHeapC, kWorldHeapA};
constexpr u32 kModeCount = 5;
constexpr u32 kWorldObjectSize = 944;
constexpr u32 kWorldObjectAlignment = 16;
constexpr u32 kWorldKey = 48;
constexpr u32 kWorldFlags = 92;
constexpr u32 kWorldInitialFlags = 0x00200000;

// Deletes the current world object. Its deleting destructor is expected to
// clear the global; when the global still names the deleted object, the
// stale pointer is dropped here so nothing reaches the freed object.
void DeleteWorldObject(Guest& g) {
  const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (world == 0) return;
  g.CallVirtual(world, kSlotDelete, 1u);
  if (g.Read<u32>(guest::core::title::kGlobalStateObject) == world) {
    GUEST_LOG_ONCE(kWarning, "corvale: the deleted world object {:08X} was still current; the pointer is cleared", world);
    g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  }
}

}  // namespace

u32 GameSessionLoad(Guest& g, u32 session, u32 stream, u32 heap) {
  members::VersionedLoad chunk(g, session, stream,
                               {.version = kVersion, .first = kFirstVersion, .last = kVersion,
                                .base = AddressOf(cr::LoadVersion1Container), .base_takes_heap = true},
                               heap);
  if (!chunk.accepted()) return chunk.Close();
  const u32 v = chunk.version();
  const u32 reader = chunk.reader();

  // While the service starts a session, the managers of the layer are kept.
  const u32 service = g.Call(sr::ThreadedServiceInstance);
  if (g.Read<u8>(service + offsetof(app_services::ThreadedService, session_start)) == 0) {
    DeleteWorldObject(g);
    g.Call(sr::DestroyGlobalManagers, session);
  }

  g.Call(cr::LoadObjectList, session, reader, heap);
  g.Call(guest::render::routine::LoadWordPairArray, session + kPairArrayB, reader);
  chunk.KeyPair(kPairC);
  if (v >= 31) chunk.KeyPair(kPairA);
  chunk.KeyPair(kPairB);
  g.Call(guest::render::routine::LoadWordPairArray, session + kPairArrayA, reader);
  if (v < 34) {
    for (int i = 0; i < 2; ++i) g.Call(cr::ReadObjectFromHeap, reader, heap);
  }
  chunk.ReaderFirst(AddressOf(sr::ReadObjectRefAndU32), kRefPairA);
  chunk.ReaderFirst(AddressOf(sr::ReadObjectRefAndU32), kRefPairB);
  if (v >= 44) chunk.PointerArray(kOwnedArray);
  for (const u32 at : kObjectRecords) chunk.ObjectRecord(at);
  g.CallVirtual(session + kSaveContext, members::kSlotLoad, stream, heap);
  // The members' results are not checked: a member that refuses its chunk
  // keeps its constructed state and the load goes on.
  for (const LoadedMember& m : kLoadOrder) {
    if (v >= m.since) chunk.SubObject(m.offset);
  }
  if (v <= 37) {
    // A raw array that later versions dropped: read into a stack word and
    // freed again.
    GuestFrame frame(g, 16);
    const u32 holder = frame.Locals();
    g.Write<u32>(holder, 0);
    g.Call(guest::render::routine::ReadRawArrayA, holder, reader);
    g.Call(cr::FreeCountedArray, holder);
  }
  if (v <= 36) {
    // A nested chunk that later versions dropped, stepped over whole.
    members::VersionedLoad legacy(g, session, stream, {.version = 31, .first = 1, .last = 0});
    legacy.Close();
  } else if (v <= 42) {
    g.Call(cr::ReadObjectFromHeap, reader, heap);
  }
  if (v >= 40) chunk.ObjectRecord(kLateRecord);
  g.CallVirtual(session, kSlotAfterLoad, heap, 0u);
  return chunk.Close();
}

void GameSessionVisitMembers(Guest& g, u32 session, u32 mask, u32 parent, u32 callback, u32 context, u32 extra) {
  g.Call(cr::MarkAndVisitChildren, session, mask, parent, callback, context, extra);
  const members::VisitCall c{mask, callback, context, extra};
  for (const u32 at : kVisitedMembers) members::VisitTarget(g, session, session + at, c);
  const auto visit_handle = [&](u32 at) {
    if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(session + at))) members::VisitTarget(g, session, target, c);
  };
  for (const u32 at : kVisitedHandles) visit_handle(at);
  members::VisitTarget(g, session, session + kSaveContext, c);
  for (const u32 at : kLateHandles) visit_handle(at);
  // The array and its count are read again for every element: a callback
  // may append to the array while it is walked.
  for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(session + kOwnedArray)); ++i) {
    const u32 element = g.Read<u32>(g.Read<u32>(session + kOwnedArray) + 4 * i);
    if (element != 0) members::VisitTarget(g, session, element, c);
  }
}

void GameSessionDestroy(Guest& g, u32 session) {
  g.Write<u32>(session, guest::app::title::kSessionVtable);
  DeleteWorldObject(g);
  g.Call(sr::DestroyGlobalManagers, session);
  g.Call(cr::DeleteChildObjects, session);
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  g.Call(cr::DeleteOwnedPtrArray, session + kOwnedArray);
  g.Call(sr::WorldRecordDestroyMembers, session + kSaveContext);
  for (u32 k = app::kSessionPoolCount; k-- > 0;) {
    const u32 heap = session + kLargeHeaps + k * kLargeHeapSize;
    g.Write<u32>(heap, guest::objects::title::kMemoryPoolVtable);
    g.Call(cr::HeapArenaDestroy, heap + kHeapAllocator);
    g.Call(cr::HeapDestroy, heap);
  }
  for (u32 k = kSmallHeapCount; k-- > 0;) {
    const u32 heap = session + kSmallHeaps + k * kSmallHeapSize;
    g.Write<u32>(heap, guest::core::title::kLinearHeapVtable);
    g.Call(cr::HeapArenaDestroy, heap + kHeapAllocator);
    g.Call(cr::HeapDestroy, heap);
  }
  g.Call(cr::FreeCountedArray, session + kPairArrayB);
  g.Call(cr::FreeCountedArray, session + kPairArrayA);
  for (u32 k = app::kSessionListCount; k-- > 0;) g.Call(sr::ListHolderDestroy, session + kLists + k * kListSize);
  g.Call(cr::FreeCountedArray, session + kChildren);
  g.Call(cr::ManagedObjectDestroy, session);
}

// (session, address of the world key, mode) -> the new world object. The
// three size tables of the memory configuration have room for modes 0 to 4:
// another mode changes nothing (the current world stays) and gives no
// object; memory that the first heap cannot give leaves the heaps reset and
// gives no object.
u32 ResetSessionHeaps(Guest& g, u32 session, u32 key, u32 mode) {
  if (mode >= kModeCount) {
    GUEST_LOG_ONCE(kWarning, "corvale: world heap reset for mode {} (the size tables hold modes 0 to 4); nothing changed", mode);
    return 0;
  }
  DeleteWorldObject(g);
  for (const u32 heap : kWorldHeapReleaseOrder) g.Call(cr::HeapArenaRelease, g.Read<u32>(session + heap + kHeapArena));
  const u32 config = g.Read<u32>(guest::core::title::kMemoryConfig);
  for (const HeapSize& h : kWorldHeapSizes) {
    g.Call(cr::HeapArenaCreateRegion, g.Read<u32>(session + h.heap + kHeapArena), g.Read<u32>(config + h.table + 4 * mode), 0u);
  }
  const u32 memory = classes::AllocateInHeap(g, session + kWorldHeapA, kWorldObjectSize, kWorldObjectAlignment);
  if (memory == 0) return 0;
  const u32 world = g.Call(sr::Class101Construct, memory, session, mode);
  g.Write<u32>(world + kWorldKey, g.Read<u32>(key));
  g.Write<u32>(world + kWorldKey + 4, g.Read<u32>(key + 4));
  g.Write<u32>(world + kWorldFlags, kWorldInitialFlags);
  return world;
}
GUEST_FUNCTION(0x82226B30, ResetSessionHeaps);

}  // namespace corvale::guest::script::flow

// The game services holder with its memory configuration (the session
// limits), and the threaded service: its construction as a worker thread and
// the posting of requests to it.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/script/services/services.h"

namespace corvale::guest::script {

namespace {

// Neighbours.
constexpr u32 kManagedObjectConstruct = 0x820928B0;  // (object, owner)
constexpr u32 kObjectNameFormat = 0x82095C80;        // (name block, format, ...)
constexpr u32 kReturnTwo = 0x82188D28;               // () -> 2
constexpr u32 kClass650GetType = 0x8209B3A8;
constexpr u32 kClass798GetType = 0x82134CA0;
constexpr u32 kClass652GetType = 0x82167CA8;

// GameServices.
constexpr u32 kGameServicesSize = 104;
constexpr u32 kServicesName = 8;
constexpr u32 kServicesBaseWords[] = {48, 52};
constexpr u32 kServicesMemoryConfig = 100;
constexpr u32 kSlotStartUp = 13;
constexpr u32 kSlotDelete = 9;
constexpr u32 kDescriptorCreator = 16;
constexpr u32 kNameTexts[] = {0x820009C4, 0x820009C8, 0x820009CC};

// MemoryConfig (SessionLimits).
constexpr u32 kMemoryConfigSize = 120;
constexpr u32 kMemoryConfigVtable = 0x8200A690;

struct LimitWord {
  u32 offset;
  u32 value;
};
constexpr LimitWord kLimits[] = {
    {8, 0x300000}, {12, 0x200000}, {16, 100},       {24, 0x60000},  {28, 0x60000},  {32, 30},
    {40, 0x400000}, {60, 0xC00000}, {80, 100},      {100, 0x60000}, {104, 0x60000}, {108, 0x4000},
    {112, 0x18000}, {116, 0x1000},
};

// The threaded service.
constexpr u32 kServiceVtable = 0x8200A3D4;
constexpr u32 kServiceProcessor = 5;
constexpr u32 kServicePriority = 0;
constexpr u32 kServiceStack = 0x25800;
constexpr u32 kSlotHandOver = 1;
constexpr u32 kRequestTable = 0x54;
constexpr u32 kRequestRecordSize = 20;
constexpr u32 kRequestCapacity = 100;
constexpr u32 kRequestCount = 0x838;
constexpr u32 kRequestPair = 0x4C;
constexpr u32 kRequestParameters = 60;
constexpr u32 kRequestValues = 2108;

// Memory from a heap's allocator (slot 4 of the object at heap +40).
u32 HeapAllocate(Guest& g, u32 heap, u32 size) {
  const u32 allocator = g.Read<u32>(heap + classes::kHeapArenaOffset);
  return g.CallVirtual<u32>(allocator, classes::kArenaAllocSlot, size, 4u, 0u, 0u);
}

}  // namespace

// ===========================================================================
// The memory configuration.

u32 ConstructSessionLimits(Guest& g, u32 object, u32 word) {
  g.Write<u32>(object, kMemoryConfigVtable);
  g.Write<u32>(object + 4, word);
  for (const LimitWord& limit : kLimits) g.Write<u32>(object + limit.offset, limit.value);
  g.Write<u32>(globals::kMemoryConfig, object);
  g.Call(address::kDeriveSessionLimits, object);
  return object;
}
GUEST_FUNCTION(0x821758C0, ConstructSessionLimits);

// The global is cleared whichever configuration it held.
u32 DestroyMemoryConfig(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(globals::kMemoryConfig, 0);
  g.Write<u32>(object, title::kRootVtable);
  if (flags & 1) g.Call(classes::address::kObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x82175A50, DestroyMemoryConfig);

void ReapplyMemoryConfig(Guest& g, u32 object) {
  g.Call(address::kDeriveSessionLimits, object);
  g.Call(address::kSetTimeStep, g.Read<float>(title::kDefaultTimeStep));
}
GUEST_FUNCTION(0x82175AA0, ReapplyMemoryConfig);

void ReleaseHeapReferences(Guest& g, u32, u32 heap, u32 word) {
  g.Call(address::kForgetHeapPointers, heap, word);
  g.Call(classes::address::kEmptyHook, heap, word);
}
GUEST_FUNCTION(0x82175368, ReleaseHeapReferences);

// ===========================================================================
// The game services holder.

// A class whose getter answers no descriptor, or whose descriptor has no
// creator, makes no service object: its member stays 0.
u32 ConstructGameServices(Guest& g, u32 object, u32 owner) {
  g.Call(kManagedObjectConstruct, object, owner);
  g.Write<u32>(object, title::kSessionMembersVtable);
  g.Write<u32>(globals::kGameServices, object);
  const u32 choice = g.Call<u32>(kReturnTwo);
  if (choice < std::size(kNameTexts)) g.Call(kObjectNameFormat, object + kServicesName, kNameTexts[choice]);
  g.CallVirtual(object, kSlotStartUp);
  for (const u32 offset : kServicesBaseWords) g.Write<u32>(object + offset, 1);

  const u32 heap = g.Call<u32>(classes::address::kFindHeapForPointer, object);
  constexpr std::pair<u32, u32> kMembers[] = {{kClass650GetType, 88}, {kClass798GetType, 92}, {kClass652GetType, 96}};
  for (const auto& [getter, offset] : kMembers) {
    const u32 descriptor = g.Call<u32>(getter);
    const u32 creator = descriptor != 0 ? g.Read<u32>(descriptor + kDescriptorCreator) : 0;
    g.Write<u32>(object + offset, creator != 0 ? g.Call<u32>(creator, heap, object) : 0u);
  }
  const u32 memory = HeapAllocate(g, heap, kMemoryConfigSize);
  g.Write<u32>(object + kServicesMemoryConfig,
               memory != 0 ? g.Call<u32>(address::kConstructSessionLimits, memory, object) : 0u);
  return object;
}
GUEST_FUNCTION(0x82175AD0, ConstructGameServices);

u32 CreateGameServices(Guest& g) {
  if (const u32 old = g.Read<u32>(globals::kGameServices)) g.CallVirtual(old, kSlotDelete, 1u);
  u32 heap = g.Read<u32>(core::globals::kGlobalHeapPointer);
  if (heap == 0) {
    g.Call(core::address::kInitGlobalHeapOnce);
    heap = g.Read<u32>(core::globals::kGlobalHeapPointer);
    if (heap == 0) return 0;
  }
  const u32 memory = HeapAllocate(g, heap, kGameServicesSize);
  if (memory == 0) return 0;
  return g.Call<u32>(address::kConstructGameServices, memory, 0u);
}
GUEST_FUNCTION(0x82175DB8, CreateGameServices);

// ===========================================================================
// The threaded service.

u32 ConstructThreadedService(Guest& g, u32 service) {
  g.Call(core::address::kWorkerThreadConstruct, service, kServiceProcessor, kServicePriority, kServiceStack, 0u, 0u);
  g.Write<u32>(service, kServiceVtable);
  // The step word, two bytes, the request words +0x2C .. +0x53, the
  // 2,000-byte table and +0x824 .. +0x83B.
  std::memset(g.Host(service + 0x24), 0, 6);
  std::memset(g.Host(service + 0x2C), 0, 0x54 - 0x2C);
  std::memset(g.Host(service + kRequestTable), 0, kRequestCapacity * kRequestRecordSize);
  std::memset(g.Host(service + 0x824), 0, kRequestCount + 4 - 0x824);
  return service;
}
GUEST_FUNCTION(0x82171318, ConstructThreadedService);

// Every request field: +36 .. +41, +44 .. +83, the 2,000-byte table and
// +2084 .. +2117 (the request words too, not only the table: a post must not
// carry a word of the previous request).
void ResetRequests(Guest& g, u32 service) {
  std::memset(g.Host(service + 36), 0, 6);
  std::memset(g.Host(service + 44), 0, 84 - 44);
  std::memset(g.Host(service + kRequestTable), 0, kRequestCapacity * kRequestRecordSize);
  std::memset(g.Host(service + 2084), 0, 2118 - 2084);
}
GUEST_FUNCTION(0x82171418, ResetRequests);

void RequestPair(Guest& g, u32 service, u32 pair) {
  g.Call(address::kResetRequests, service);
  g.Write<u32>(service + kRequestPair, g.Read<u32>(pair));
  g.Write<u32>(service + kRequestPair + 4, g.Read<u32>(pair + 4));
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x82171578, RequestPair);

// The table holds 100 records: a larger count copies 100 and stores 100.
void RequestRecords(Guest& g, u32 service, u32 count, u32 records) {
  g.Call(address::kResetRequests, service);
  const u32 n = std::min(count, kRequestCapacity);
  for (u32 i = 0; i < n * kRequestRecordSize; i += 4) {
    g.Write<u32>(service + kRequestTable + i, g.Read<u32>(records + i));
  }
  g.Write<u32>(service + kRequestCount, n);
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x821715D8, RequestRecords);

void PostPairRequest(Guest& g, u32 service, u32 pair, u32 value) {
  g.Call(address::kResetRequests, service);
  g.Write<u32>(service + kRequestParameters, g.Read<u32>(pair));
  g.Write<u32>(service + kRequestParameters + 4, g.Read<u32>(pair + 4));
  g.Write<u32>(service + kRequestValues, value);
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x821714C0, PostPairRequest);

void PostBlockRequest(Guest& g, u32 service, u32 block, u32 pair) {
  g.Call(address::kResetRequests, service);
  g.Write<u64>(service + kRequestParameters, g.Read<u64>(block));
  g.Write<u64>(service + kRequestParameters + 8, g.Read<u64>(block + 8));
  g.Write<u32>(service + kRequestValues, g.Read<u32>(pair));
  g.Write<u32>(service + kRequestValues + 4, g.Read<u32>(pair + 4));
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x82171510, PostBlockRequest);

}  // namespace corvale::guest::script

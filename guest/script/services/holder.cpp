// The game services holder with its memory configuration (the session
// limits), and the threaded service: its construction as a worker thread and
// the posting of requests to it.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/services/services.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

// GameServices.
struct GameServices {
  u8 pad0[8];
  u8 name[40];
  be<u32> base_words[2];
  // Covers +56 to +99. The last twelve bytes hold the three service objects that
  // ConstructGameServices stores by plain offset at +88, +92 and +96, so this padding is not free
  // space.
  u8 pad56[44];
  be<u32> memory_config;
};
GUEST_SIZE(GameServices, 104);
GUEST_OFFSET(GameServices, name, 8);
GUEST_OFFSET(GameServices, base_words, 48);
GUEST_OFFSET(GameServices, memory_config, 100);
constexpr u32 kGameServicesSize = sizeof(GameServices);
// A class descriptor's creator.
struct ClassDescriptor {
  u8 pad0[16];
  // ConstructGameServices calls this address with the heap and the holder, and takes the result as
  // the new service object.
  be<u32> creator;
};
GUEST_OFFSET(ClassDescriptor, creator, 16);
constexpr u32 kSlotStartUp = 13;
constexpr u32 kSlotDelete = 9;
// Indexed by the answer of ReturnTwo. An index of 3 or more has no text here, and the constructor
// then formats no name.
constexpr u32 kNameTexts[] = {0x820009C4, 0x820009C8, guest::core::title::kObjectSubFolderText};

// The memory configuration's starting limits.
struct LimitWord {
  u32 offset;
  u32 value;
};
// ConstructSessionLimits writes these entries before it calls DeriveSessionLimits, so that call
// finds the starting values in place. A field without an entry gets no value from that loop.
constexpr LimitWord kLimits[] = {
    {offsetof(MemoryConfig, limit8), 0x300000},   {offsetof(MemoryConfig, limit12), 0x200000},
    {offsetof(MemoryConfig, count16), 100},       {offsetof(MemoryConfig, limit24), 0x60000},
    {offsetof(MemoryConfig, limit28), 0x60000},   {offsetof(MemoryConfig, count32), 30},
    {offsetof(MemoryConfig, size40), 0x400000},   {offsetof(MemoryConfig, size60), 0xC00000},
    {offsetof(MemoryConfig, count80), 100},       {offsetof(MemoryConfig, size100), 0x60000},
    {offsetof(MemoryConfig, size104), 0x60000},   {offsetof(MemoryConfig, size108), 0x4000},
    {offsetof(MemoryConfig, size112), 0x18000},   {offsetof(MemoryConfig, main_file_size), 0x1000},
};

constexpr u32 kServiceProcessor = 5;
constexpr u32 kServicePriority = 0;
constexpr u32 kServiceStack = 0x25800;
constexpr u32 kSlotHandOver = 1;
constexpr u32 kRequestRecordSize = 20;
// The table takes 100 * 20 = 2,000 bytes, the length that both the constructor and ResetRequests
// clear. Raising either number needs the same room in ThreadedService, or clears and copies run
// into the fields behind the table.
constexpr u32 kRequestCapacity = 100;

// Memory from a heap's allocator (slot 4 of the object at heap +40).
u32 HeapAllocate(Guest& g, u32 heap, u32 size) {
  // The heap must not be 0, since its word is read without a test. The answer can be 0, and the
  // callers here check it before they construct anything in the memory.
  const u32 allocator = g.Read<u32>(heap + classes::kHeapArenaOffset);
  return g.CallVirtual<u32>(allocator, classes::kArenaAllocSlot, size, 4u, 0u, 0u);
}

}  // namespace

// ===========================================================================
// The memory configuration.

u32 ConstructSessionLimits(Guest& g, u32 object, u32 word) {
  // The limits and the global pointer are both set before DeriveSessionLimits runs. Writing the
  // limits after it would overwrite anything it had stored in the same fields.
  g.At<MemoryConfig>(object).vtable = guest::script::title::kMemoryConfigVtable;
  g.At<MemoryConfig>(object).word4 = word;
  for (const LimitWord& limit : kLimits) g.Write<u32>(object + limit.offset, limit.value);
  g.Write<u32>(guest::core::title::kMemoryConfig, object);
  g.Call(guest::script::routine::DeriveSessionLimits, object);
  return object;
}
GUEST_FUNCTION(0x821758C0, ConstructSessionLimits);

// The global is cleared whichever configuration it held.
u32 DestroyMemoryConfig(Guest& g, u32 object, u32 flags) {
  // GlobalStateObjectResetTables tests this global and leaves its buffer size alone when it is 0,
  // so clearing it keeps that reader off a destroyed object.
  g.Write<u32>(guest::core::title::kMemoryConfig, 0);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  // Bit 0 alone decides about the memory: flags of 1 or 3 free the object, 0 or 2 leave it
  // allocated. The address is returned either way and must not be read after a free.
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x82175A50, DestroyMemoryConfig);

void ReapplyMemoryConfig(Guest& g, u32 object) {
  // The starting limits are not written again here, so the derivation runs on whatever the object
  // holds now.
  g.Call(guest::script::routine::DeriveSessionLimits, object);
  g.Call(guest::script::routine::SetTimeStep, g.Read<float>(guest::core::title::kFloatOne));
}
GUEST_FUNCTION(0x82175AA0, ReapplyMemoryConfig);

void ReleaseHeapReferences(Guest& g, u32, u32 heap, u32 word) {
  g.Call(guest::script::routine::ForgetHeapPointers, heap, word);
  g.Call(guest::script::routine::EmptyHook, heap, word);
}
GUEST_FUNCTION(0x82175368, ReleaseHeapReferences);

// ===========================================================================
// The game services holder.

// A class whose getter answers no descriptor, or whose descriptor has no
// creator, makes no service object: its member stays 0.
u32 ConstructGameServices(Guest& g, u32 object, u32 owner) {
  // The base construction comes first, then this class's vtable, because the slot 13 call below
  // dispatches through it. The global is also set before that call, so code reached from it can
  // already find this holder.
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::script::title::kSessionMembersVtable);
  g.Write<u32>(guest::script::title::kGameServices, object);
  const u32 choice = g.Call(guest::script::routine::ReturnTwo);
  if (choice < std::size(kNameTexts)) g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), object + offsetof(GameServices, name), kNameTexts[choice]);
  g.CallVirtual(object, kSlotStartUp);
  // Written after the slot 13 call, so both words end as 1 whatever that call stored in them.
  for (u32 i = 0; i < 2; ++i) g.Write<u32>(object + offsetof(GameServices, base_words) + 4 * i, 1);

  // Found from the holder's own address, so the service objects and the memory configuration are
  // requested from the heap the holder lies in.
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
  constexpr std::pair<u32, u32> kMembers[] = {{AddressOf(guest::core::routine::Class650GetType), 88}, {AddressOf(guest::render::routine::Class798GetType), 92}, {AddressOf(guest::script::routine::Class652GetType), 96}};
  for (const auto& [getter, offset] : kMembers) {
    const u32 descriptor = g.CallAt<u32>(getter);
    const u32 creator = descriptor != 0 ? g.Read<u32>(descriptor + offsetof(ClassDescriptor, creator)) : 0;
    g.Write<u32>(object + offset, creator != 0 ? g.CallAt<u32>(creator, heap, object) : 0u);
  }
  const u32 memory = HeapAllocate(g, heap, sizeof(MemoryConfig));
  // A failed allocation leaves 0 here and the holder is still returned, so a nonzero holder does
  // not prove that it has a memory configuration.
  g.Write<u32>(object + offsetof(GameServices, memory_config),
               memory != 0 ? g.Call(guest::script::routine::ConstructSessionLimits, memory, object) : 0u);
  return object;
}
GUEST_FUNCTION(0x82175AD0, ConstructGameServices);

u32 CreateGameServices(Guest& g) {
  // The registered holder gets its delete call before the new one is allocated.
  // ConstructGameServices then puts the new address in the same global.
  if (const u32 old = g.Read<u32>(guest::script::title::kGameServices)) g.CallVirtual(old, kSlotDelete, 1u);
  u32 heap = g.Read<u32>(guest::core::title::kGlobalHeapPointer);
  if (heap == 0) {
    // The heap pointer is 0 until the global heap exists, so it is read again after the
    // initialisation. If it is still 0, no holder is made and the answer is 0.
    g.Call(guest::core::routine::InitGlobalHeapOnce);
    heap = g.Read<u32>(guest::core::title::kGlobalHeapPointer);
    if (heap == 0) return 0;
  }
  const u32 memory = HeapAllocate(g, heap, kGameServicesSize);
  if (memory == 0) return 0;
  return g.Call(guest::script::routine::ConstructGameServices, memory, 0u);
}
GUEST_FUNCTION(0x82175DB8, CreateGameServices);

// ===========================================================================
// The threaded service.

u32 ConstructThreadedService(Guest& g, u32 service) {
  // The stack is 0x25800 = 153,600 bytes. The base construction has to precede the vtable write
  // and the clears, so that nothing it stores remains in those places.
  g.Call(guest::core::routine::WorkerThreadConstruct, service, kServiceProcessor, kServicePriority, kServiceStack, 0u, 0u);
  g.Write<u32>(service, guest::script::title::kServiceVtable);
  // The step word, two bytes, the request words +0x2C .. +0x53, the
  // 2,000-byte table and +0x824 .. +0x83B.
  std::memset(g.Host(service + 0x24), 0, 6);
  std::memset(g.Host(service + 0x2C), 0, 0x54 - 0x2C);
  std::memset(g.Host(service + offsetof(app_services::ThreadedService, requests)), 0, kRequestCapacity * kRequestRecordSize);
  // The length runs from created_world through the four bytes of follow_up_count, so it depends on
  // those two fields keeping their order.
  std::memset(g.Host(service + offsetof(app_services::ThreadedService, created_world)), 0, offsetof(app_services::ThreadedService, follow_up_count) + 4 - offsetof(app_services::ThreadedService, created_world));
  return service;
}
GUEST_FUNCTION(0x82171318, ConstructThreadedService);

// Every request field: +36 .. +41, +44 .. +83, the 2,000-byte table and
// +2084 .. +2117 (the request words too, not only the table: a post must not
// carry a word of the previous request).
void ResetRequests(Guest& g, u32 service) {
  std::memset(g.Host(service + 36), 0, 6);
  std::memset(g.Host(service + 44), 0, 84 - 44);
  std::memset(g.Host(service + offsetof(app_services::ThreadedService, requests)), 0, kRequestCapacity * kRequestRecordSize);
  // follow_up_count lies in this range, so a post that carries no records leaves a record count of
  // 0.
  std::memset(g.Host(service + 2084), 0, 2118 - 2084);
}
GUEST_FUNCTION(0x82171418, ResetRequests);

void RequestPair(Guest& g, u32 service, u32 pair) {
  // The four posts share this order: reset, fill the request's own fields, then call slot 1. A
  // later reset would wipe the new words, and an earlier hand-over would present an incomplete
  // request.
  g.Call(guest::script::routine::ResetRequests, service);
  g.Write<u32>(service + offsetof(app_services::ThreadedService, change_key), g.Read<u32>(pair));
  g.Write<u32>(service + offsetof(app_services::ThreadedService, change_key) + 4, g.Read<u32>(pair + 4));
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x82171578, RequestPair);

// The table holds 100 records: a larger count copies 100 and stores 100.
void RequestRecords(Guest& g, u32 service, u32 count, u32 records) {
  g.Call(guest::script::routine::ResetRequests, service);
  // A count of 3 copies 60 bytes as 15 words; a count of 250 becomes 100 and copies 2,000 bytes.
  // The count is unsigned, so a negative number passed in is also cut to 100.
  const u32 n = std::min(count, kRequestCapacity);
  for (u32 i = 0; i < n * kRequestRecordSize; i += 4) {
    g.Write<u32>(service + offsetof(app_services::ThreadedService, requests) + i, g.Read<u32>(records + i));
  }
  g.Write<u32>(service + offsetof(app_services::ThreadedService, follow_up_count), n);
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x821715D8, RequestRecords);

void PostPairRequest(Guest& g, u32 service, u32 pair, u32 value) {
  g.Call(guest::script::routine::ResetRequests, service);
  // Fills only the first eight bytes of slot_keys and the first entry of words. PostBlockRequest
  // uses more of both, and the reset has cleared what such a request left behind.
  g.Write<u32>(service + offsetof(app_services::ThreadedService, slot_keys), g.Read<u32>(pair));
  g.Write<u32>(service + offsetof(app_services::ThreadedService, slot_keys) + 4, g.Read<u32>(pair + 4));
  g.Write<u32>(service + offsetof(app_services::ThreadedService, words), value);
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x821714C0, PostPairRequest);

void PostBlockRequest(Guest& g, u32 service, u32 block, u32 pair) {
  g.Call(guest::script::routine::ResetRequests, service);
  // Sixteen bytes go to slot_keys here, twice what PostPairRequest sets, and both words of the
  // pair go to words.
  g.Write<u64>(service + offsetof(app_services::ThreadedService, slot_keys), g.Read<u64>(block));
  g.Write<u64>(service + offsetof(app_services::ThreadedService, slot_keys) + 8, g.Read<u64>(block + 8));
  g.Write<u32>(service + offsetof(app_services::ThreadedService, words), g.Read<u32>(pair));
  g.Write<u32>(service + offsetof(app_services::ThreadedService, words) + 4, g.Read<u32>(pair + 4));
  g.CallVirtual(service, kSlotHandOver);
}
GUEST_FUNCTION(0x82171510, PostBlockRequest);

}  // namespace corvale::guest::script

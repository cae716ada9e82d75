// The global objects, each followed by its exit-time registration, and the
// exit-time registrations of the start-up.
#include "guest/init/global_objects.h"

#include <cstring>
#include <mutex>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/console/platform.h"
#include "guest/console/routines.h"
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/core/stream.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/audio.h"
#include "guest/script/routines.h"
#include "guest/script/elements/element_creators.h"
#include "guest/script/flow/world_entity.h"
#include "guest/world/routines.h"
#include "guest/app/title_data.h"
#include "guest/init/startup.h"

namespace corvale::guest::init {

void InitJobWorker(Guest& g);
void InitStartUpValues(Guest& g);

// ---------------------------------------------------------------------------
// Exit-time registrations

namespace {

// The names of the registrations in their order, for the tests.
struct ExitNames {
  std::mutex lock;
  std::vector<std::string_view> names;
};

ExitNames& Exits() {
  static ExitNames table;
  return table;
}

}  // namespace

// Each registration goes to the title's exit-time table as a host routine
// (the C runtime's host form of its at-exit registration), which runs it with
// its object, the last registered first.
void RegisterExit(Guest& g, std::string_view name, HostExit run, u32 object) {
  {
    std::lock_guard hold(Exits().lock);
    Exits().names.push_back(name);
  }
  // The result (0, or -1 when the table could not grow) is not looked at.
  guest::console::AtExitHost(g, [run, object](Guest& exiting) { run(exiting, object); });
}

std::vector<std::string_view> StartUpExitNames() {
  std::lock_guard hold(Exits().lock);
  return Exits().names;
}

void NothingAtExit(Guest&, u32) {}

// ---------------------------------------------------------------------------
// Storage of the objects without a known place

GlobalObjects& MutableStartUpObjects() {
  static GlobalObjects objects;
  return objects;
}
const GlobalObjects& StartUpObjects() { return MutableStartUpObjects(); }

u32 TakeStartUpBlock(Guest& g, u32 size) {
  const u32 block = g.Call(guest::console::routine::AlignedAlloc, size, 16u);
  if (block != 0) std::memset(g.Host(block), 0, size);
  return block;
}

u32 PutText(Guest& g, u32 at, std::string_view text) {
  std::memcpy(g.Host(at), text.data(), text.size());
  g.Write<u8>(at + static_cast<u32>(text.size()), 0);
  return at;
}

namespace {

// The names the heaps copy (the title's own texts are not known here). The
// auxiliary heap's is longer than a heap name field holds.
constexpr std::string_view kAuxiliaryHeapName = "auxiliary heap of the core runtime files";
constexpr std::string_view kSessionHeapName = "game session";
constexpr std::array<std::string_view, kMemoryPoolCount> kPoolNames = {
    "object pool 1", "object pool 2", "object pool 3", "object pool 4", "object pool 5",
    "object pool 6", "object pool 7", "object pool 8", "object pool 9",
};
constexpr u32 kNameRoom = 48;

constexpr u32 kLinearHeapSize = sizeof(core::LinearHeap);
constexpr u32 kSystemWorkerSize = 48;


void DestroyDefaultConstructedHeap(Guest& g, u32 heap) {
  g.At<core::Heap>(heap).vtable = guest::core::title::kLinearHeapVtable;
  g.Call(guest::core::routine::HeapArenaDestroy, heap + static_cast<u32>(offsetof(core::LinearHeap, arena)));
  g.Call(guest::core::routine::HeapDestroy, heap);
}

void DestroyPool(Guest& g, u32 pool) { g.Call(guest::objects::routine::MemoryPoolDeletingDestructor, pool, 0u); }

void DestroyWorker(Guest& g, u32 worker) { g.Call(guest::core::routine::WorkerThreadDestroy, worker); }

void CloseStreamSlots(Guest& g, u32) { core::CloseStreamSlotsAtExit(g); }

// The audio service: its heap first, then its four workers last to first.
void DestroyAudioService(Guest& g, u32 service) {
  DestroyDefaultConstructedHeap(g, service + platform::StreamSetLayout::kHeap);
  for (u32 k = platform::kStreamWorkerCount; k > 0; --k) {
    DestroyWorker(g, service + platform::StreamSetLayout::kWorkers + platform::StreamWorker::kSize * (k - 1));
  }
}

void DestroyStaticObjectA(Guest& g, u32 object) { g.Call(guest::script::routine::DestroyStaticObjectA, object); }

// Only the class-table pointers go back to the root class's, last first.
void DestroyStaticObjectsB(Guest& g, u32 objects) {
  for (u32 k = kStaticObjectBCount; k > 0; --k) {
    g.Write<u32>(objects + kStaticObjectBSize * (k - 1), guest::core::title::kRootVtable);
  }
}

void ConstructPool(Guest& g, u32 index, u32 name) {
  const u32 pool = kPoolPlaces[index];
  g.Call(guest::objects::routine::MemoryPoolConstruct, Ptr<objects::MemoryPool>(pool), name, kPoolArguments[index].size,
         kPoolArguments[index].flags);
  static constexpr std::array<std::string_view, kMemoryPoolCount> kExitNames = {
      "MemoryPool1", "MemoryPool2", "MemoryPool3", "MemoryPool4", "MemoryPool5",
      "MemoryPool6", "MemoryPool7", "MemoryPool8", "MemoryPool9",
  };
  RegisterExit(g, kExitNames[index], DestroyPool, pool);
}

}  // namespace

void ConstructSlotEntryTable(Guest& g, u32 table) {
  for (u32 c = 0; c < kSlotEntryContainers; ++c) {
    const u32 container = table + kSlotContainerSize * c;
    for (u32 e = 0; e < kSlotEntriesPerContainer; ++e) {
      for (u32 w = 3; w < 6; ++w) g.Write<u32>(container + kSlotEntrySize * e + 4 * w, 0);
    }
    const u32 trail = container + kSlotEntriesPerContainer * kSlotEntrySize;
    for (const u32 word : {3u, 4u, 6u, 9u, 13u}) g.Write<u32>(trail + 4 * (word - 1), 0);
  }
}

// A flag-float pair is the render objects' converted float pair: its flag
// byte cleared and both floats converted from the title's one.
void ConstructFlagFloatTripleTable(Guest& g, u32 table) {
  for (u32 r = 0; r < kFlagFloatTripleRecords; ++r) {
    const u32 record = table + kFlagFloatTripleSize * r;
    g.Call(guest::core::routine::ConstructArrayElements, record, s32{kFlagFloatPairSize}, s32{3},
           AddressOf(guest::render::routine::ConvertedFloatPairInit));
    g.Write<u8>(record + 36, 0);
    g.Write<u32>(record + 44, 0);
  }
}

void ConstructFlagFloatQuadTable(Guest& g, u32 table) {
  for (u32 r = 0; r < kFlagFloatQuadRecords; ++r) {
    const u32 record = table + kFlagFloatQuadSize * r;
    g.Write<u32>(record, 0);
    g.Write<u32>(record + 4, 0);
    g.Call(guest::render::routine::ConvertedFloatPairInit, record + 8);
    g.Write<u32>(record + 20, 2);
  }
}

namespace {

void ConstructWorker(Guest& g, u32 worker, u32 processor) {
  g.Call(guest::core::routine::WorkerThreadConstruct, Ptr<core::WorkerThread>(worker), processor, 1u, 0u, 0u, 0u);
}

void TakeStorage(Guest& g) {
  GlobalObjects& o = MutableStartUpObjects();
  StartUpLayout layout;
  const u32 auxiliary = layout.Take(kLinearHeapSize);
  const u32 session = layout.Take(kLinearHeapSize);
  const u32 system_worker = layout.Take(kSystemWorkerSize);
  const u32 triples = layout.Take(kFlagFloatTripleRecords * kFlagFloatTripleSize);
  const u32 quads = layout.Take(kFlagFloatQuadRecords * kFlagFloatQuadSize);
  const u32 names = layout.Take(kNameRoom * (kMemoryPoolCount + 2));
  const u32 block = TakeStartUpBlock(g, layout.offset);
  o = {};
  if (block == 0) return;
  o.block = block;
  o.auxiliary_heap = block + auxiliary;
  o.session_heap = block + session;
  o.system_worker = block + system_worker;
  o.flag_float_triples = block + triples;
  o.flag_float_quads = block + quads;
  o.names = block + names;
}

u32 NameAt(u32 index) { return StartUpObjects().names + kNameRoom * index; }

}  // namespace

GUEST_HOST_LEAST_FORM(TakeStartUpStorage, "asked for by the global objects' construction (guest/init); the static initialisers' rows give each object's constructor, size and exit step but no guest address; the places that other descriptions give are used: the nine memory pools (the memory pools' table of static pools, with their sizes and flags), the stream slots, the audio service, the job worker, the frame worker 0x824FA6A0, the global element manager, the session heap's arena word 0x824FE4F8 (a word naming the heap's arena, not the heap's place), the ten 80-byte sound channel records 0x82450938 (the record table the sound channels' initialiser builds), the two sets of four 2116-byte pad state blocks 0x824BACD0 and 0x824B4C48 (the slot-entry tables: 86 entries and thirteen trailing words each) and the eight 68-byte player slot records 0x824FA474 (the script-layer objects); searched their own descriptions and the core runtime's, the object memory's and the users' by name, by the objects' names and sizes, by their record layouts and by the arena words (+40) of heaps at fixed places, and compared the save manager 0x824FE830 (a worker on processor 0 with priority 1 like the system worker, but built on its first use by its own instance routine, with fields of its own): no description gives the places of the auxiliary heap, the session heap itself, the system worker or the triple and quad record tables (32 records of three flag-float pairs, 4 records of one), which are built in one block of the platform's heap");
GUEST_HOST_LEAST_FORM(WorkerClassTables, "asked for by the system and frame workers (guest/init); the static initialisers give their constructor (the worker thread's, processor and priority) and say that each then installs its own class table, but give no address for either table: they keep the worker thread's; searched their own descriptions by name and by the worker thread's table, the frame worker's description (its slot 0 answers the registered thread, its slots 1 and 2 bracket the world tick, all of the title image's table), and compared the worker subclasses whose tables are given (the background worker 0x820032A0, the job worker 0x820037D0) and the save manager 0x824FE830 (a worker on processor 0 with priority 1 whose constructor 0x82171658 sets a table of its own, built by its instance routine, not at start-up): none is these workers'");

void InitGlobalObjects(Guest& g) {
  TakeStorage(g);
  const GlobalObjects& o = StartUpObjects();
  if (o.block == 0) {
    GUEST_LOG_ONCE(kError, "corvale: no memory for the start-up objects; they are not built");
    return;
  }
  GUEST_LOG_ONCE(kInfo, "corvale: the start-up objects without a known place are built in a block of the platform's heap");
  PutText(g, NameAt(0), kAuxiliaryHeapName);
  PutText(g, NameAt(1), kSessionHeapName);
  for (u32 k = 0; k < kMemoryPoolCount; ++k) PutText(g, NameAt(2 + k), kPoolNames[k]);

  // 1: the default heap, built once (its own initialiser registers its exit).
  if (g.Read<u32>(guest::core::title::kGlobalHeapPointer) == 0) {
    g.Write<u32>(guest::core::title::kGlobalHeapPointer, g.Call(guest::core::routine::InitGlobalHeapOnce));
  }
  // 2: the stream slots, all free.
  core::ResetStreamSlots(g);
  RegisterExit(g, "StreamSlots", CloseStreamSlots, guest::core::title::kStreamSlots);
  // 3
  g.Call(guest::core::routine::HeapConstructDefault, Ptr<core::Heap>(o.auxiliary_heap), NameAt(0), 0u, 1u);
  RegisterExit(g, "AuxiliaryHeap", DestroyDefaultConstructedHeap, o.auxiliary_heap);
  // 4: three pairs per record, then the flag byte and (past one word) a word.
  ConstructFlagFloatTripleTable(g, o.flag_float_triples);
  // 5: the ten sound channel records, first to last.
  for (u32 r = 0; r < kFlagFloatRecords; ++r) {
    g.Call(guest::world::routine::SoundChannelInit, kFlagFloatRecordTable + kFlagFloatRecordSize * r);
  }
  // 6: two words, a pair, a word set to 2.
  ConstructFlagFloatQuadTable(g, o.flag_float_quads);
  // 7
  ConstructPool(g, 0, NameAt(2));
  // 8, 9
  ConstructSlotEntryTable(g, kSlotEntryTableA);
  ConstructSlotEntryTable(g, kSlotEntryTableB);
  // 10, 11
  ConstructPool(g, 1, NameAt(3));
  ConstructPool(g, 2, NameAt(4));
  // 12
  ConstructWorker(g, o.system_worker, 0);
  RegisterExit(g, "SystemWorker", DestroyWorker, o.system_worker);
  // 13 to 16
  for (u32 k = 3; k <= 6; ++k) ConstructPool(g, k, NameAt(2 + k));
  // 17: processor 4, its slots and locks.
  InitJobWorker(g);
  // 18, 19
  ConstructPool(g, 7, NameAt(9));
  ConstructPool(g, 8, NameAt(10));
  // 20: four workers on processor 0 and the service's heap.
  platform::StreamSet::Construct(g, guest::core::title::kStreamSet);
  RegisterExit(g, "AudioService", DestroyAudioService, guest::core::title::kStreamSet);
  // 21: the heap the game loop re-creates for each session, found through
  // the word that names its arena.
  g.Call(guest::core::routine::HeapConstructDefault, Ptr<core::Heap>(o.session_heap), NameAt(1), 0u, 0u);
  g.Write<u32>(guest::app::title::kSessionHeap, g.At<core::Heap>(o.session_heap).arena);
  RegisterExit(g, "SessionHeap", DestroyDefaultConstructedHeap, o.session_heap);
  // 22: processor 2, its world word cleared.
  ConstructWorker(g, guest::app::title::kFrameWorker, 2);
  g.Write<u32>(guest::app::title::kFrameWorker + static_cast<u32>(sizeof(core::WorkerThread)), 0);
  RegisterExit(g, "FrameWorker", DestroyWorker, guest::app::title::kFrameWorker);
  // 23: the global element manager, owner 0, flag word 0.
  script::elements::InitGlobalElementManager(g);
  RegisterExit(g, "StaticObjectA", DestroyStaticObjectA, guest::core::title::kWaitScreenSource);
  // 24: the eight player slot records, first to last, owner 0.
  for (u32 k = 0; k < kStaticObjectBCount; ++k) script::flow::Class190Construct(g, kStaticObjectBArray + kStaticObjectBSize * k, 0);
  RegisterExit(g, "StaticObjectBArray", DestroyStaticObjectsB, kStaticObjectBArray);
}

void RunGlobalObjectInitialisers(Guest& g) {
  {
    std::lock_guard hold(Exits().lock);
    Exits().names.clear();
  }
  InitGlobalObjects(g);
  InitStartUpValues(g);
}

}  // namespace corvale::guest::init

#pragma once

// The global objects that the start-up builds and the exit-time
// registrations it makes, as the host sees them.
//
// Objects whose place in the title image is known are built there. The
// others have no known place: they are built in one block that the start-up
// takes from the platform's heap, and their addresses are kept here.

#include <array>
#include <string_view>
#include <vector>

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/init/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/script/title_data.h"
#include "guest/world/title_data.h"

namespace corvale::guest::init {

inline constexpr u32 kMemoryPoolCount = 9;
inline constexpr u32 kFlagFloatTripleRecords = 32;
inline constexpr u32 kFlagFloatRecords = 10;
inline constexpr u32 kFlagFloatQuadRecords = 4;
inline constexpr u32 kSlotEntryContainers = 4;
inline constexpr u32 kSlotEntriesPerContainer = 86;

// Record sizes of the tables built at start-up.
inline constexpr u32 kFlagFloatPairSize = 12;   // flag byte, two floats
inline constexpr u32 kFlagFloatTripleSize = 48;  // three pairs, flag byte, a word, a word
inline constexpr u32 kFlagFloatQuadSize = 24;    // two words, a pair, a word
inline constexpr u32 kSlotEntrySize = 24;        // six words
inline constexpr u32 kSlotContainerTrailWords = 13;
inline constexpr u32 kSlotContainerSize = kSlotEntriesPerContainer * kSlotEntrySize + 4 * kSlotContainerTrailWords;

// The constructor arguments of the nine memory pools, in construction order.
struct PoolArguments {
  u32 size;
  u32 flags;
};
inline constexpr std::array<PoolArguments, kMemoryPoolCount> kPoolArguments = {{
    {0, 1}, {3145728, 0}, {0, 0}, {0, 12}, {0, 4}, {524288, 0}, {0, 1}, {0, 0}, {0, 2},
}};

// The nine pools' places, in construction order. The memory pools' table of
// the static pools gives each place with its size and flags: five of them
// are told apart by those, and the two pairs that share them by their users
// (MemoryPool1 is the counted pool of the object memory, MemoryPool7 the
// world registry's pool; MemoryPool3 is the controller and input pool whose
// arena word the input services read, MemoryPool8 the effect hub's). Each
// pool's arena word (+40) is the one its users read.
inline constexpr std::array<u32, kMemoryPoolCount> kPoolPlaces = {
    guest::objects::title::kCountedPool,      // MemoryPool1
    guest::world::title::kVectorNodeHeapB,    // MemoryPool2
    title::kInputPool,                        // MemoryPool3
    guest::core::title::kTreeNodeHeap,        // MemoryPool4
    title::kObjectPool,                       // MemoryPool5
    title::kLinkPool,                         // MemoryPool6
    title::kRegistryPool,                     // MemoryPool7
    title::kHubPool,                          // MemoryPool8
    guest::effects::title::kHubTableEntry,    // MemoryPool9
};

// Where the objects without a known place in the title image live (0 before
// the start-up has run).
struct GlobalObjects {
  u32 block = 0;
  u32 auxiliary_heap = 0;
  u32 session_heap = 0;  // its arena's address is stored at the session heap's word
  u32 system_worker = 0;
  u32 flag_float_triples = 0;
  u32 flag_float_quads = 0;
  u32 names = 0;  // the heaps' name texts
};
const GlobalObjects& StartUpObjects();
GlobalObjects& MutableStartUpObjects();

// The global objects in their order, each followed by its exit-time
// registration.
void InitGlobalObjects(Guest& g);

// The places the start-up builds at: the ten sound channel records, the two
// sets of four pad state blocks (each a container of slot entries) and the
// eight player slot records.
inline constexpr u32 kFlagFloatRecordTable = guest::core::title::kSubmixChannelRecords;
inline constexpr u32 kFlagFloatRecordSize = 80;
inline constexpr u32 kSlotEntryTableA = guest::core::title::kControllerStates;
inline constexpr u32 kSlotEntryTableB = guest::core::title::kPadStateBlocksB;
inline constexpr u32 kStaticObjectBArray = guest::script::title::kPlayerSlotRecords;
inline constexpr u32 kStaticObjectBCount = 8;
inline constexpr u32 kStaticObjectBSize = 68;

// The record tables (32 triples, 4 quads) and a slot-entry table (four
// containers) built in place; only their listed fields are written.
void ConstructFlagFloatTripleTable(Guest& g, u32 table);
void ConstructFlagFloatQuadTable(Guest& g, u32 table);
void ConstructSlotEntryTable(Guest& g, u32 table);

// Exit-time registrations of the start-up. Each goes through the platform C
// runtime's exit registration; what runs is a host routine with its object
// fixed at registration, so they all share one routine address, which runs
// the latest registration not yet run (the table runs last first).
using HostExit = void (*)(Guest& g, u32 object);
void RegisterExit(Guest& g, std::string_view name, HostExit run, u32 object);
// The names of the registrations made since the start-up began, in order.
std::vector<std::string_view> StartUpExitNames();
// A routine for the exits that have nothing to do.
void NothingAtExit(Guest& g, u32 object);

// Lays out a start-up block: each part 16-aligned, in the order taken.
struct StartUpLayout {
  u32 offset = 0;
  u32 Take(u32 size) {
    const u32 at = offset;
    offset += (size + 15) & ~15u;
    return at;
  }
};

// Takes `size` bytes (16-aligned, cleared) from the platform's heap.
u32 TakeStartUpBlock(Guest& g, u32 size);

// Writes a text into guest memory at `at` and returns `at`.
u32 PutText(Guest& g, u32 at, std::string_view text);

}  // namespace corvale::guest::init

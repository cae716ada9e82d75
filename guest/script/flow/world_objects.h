#pragma once

// Layouts of the title's top-level objects and the world's managers (the
// game root object, Class399, Class363, the Class179 base, Class101) that
// the world-object routines read and write.
#include "guest/core/memory.h"
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

inline constexpr u32 kClass99Size = 108;
inline constexpr u32 kLinkRecordSize = 16;

// The game root object (Class99): the core base words, its child array and
// the handles of its two slot containers.
struct GameRoot {
  u8 pad0[88];
  be<u32> base_word;  // CoreClassB sets 1; the game root clears bit 0
  be<u32> category;
  be<u32> children;   // counted array of child pointers
  be<u32> first_container;   // handle of the 53-slot container
  be<u32> second_container;  // handle of the 11-slot container
};
GUEST_OFFSET(GameRoot, base_word, 88);
GUEST_OFFSET(GameRoot, children, 96);
GUEST_OFFSET(GameRoot, first_container, 100);
GUEST_OFFSET(GameRoot, second_container, 104);
static_assert(sizeof(GameRoot) == 108);

// The id of the heap entry that the managers own, and of the second world
// heap's entry (two words each, as stored).
inline constexpr u64 kManagerEntryId = 0x812D2B72B1E8A1F9ull;
inline constexpr u64 kSecondManagerEntryId = 0x912D2B72B1E8A1FAull;

inline constexpr u32 kClass363Size = 260;
inline constexpr u32 kSettingsRecordSize = 20;
inline constexpr u32 kClass101RecordSize = 60;
inline constexpr u32 kEmbeddedHeapSize = 216;

// The Class179 base of Class101 and Class102.
struct Class179Object {
  u8 pad0[112];
  be<u32> settings;  // owned 20-byte settings record, or 0
};
GUEST_OFFSET(Class179Object, settings, 112);

// A cinematic manager (Class363).
struct CineManager {
  u8 pad0[100];
  u8 embedded[148];  // Class355, owner = the manager
  be<float> value;
  u8 kept;           // the constructor's byte argument
  u8 flag_a;
  u8 flag_b;
  u8 pad255;
  be<u32> entry;     // its CineManagers index (0 or 1)
};
GUEST_OFFSET(CineManager, embedded, 100);
GUEST_OFFSET(CineManager, value, 248);
GUEST_OFFSET(CineManager, kept, 252);
GUEST_OFFSET(CineManager, flag_a, 253);
GUEST_OFFSET(CineManager, flag_b, 254);
GUEST_OFFSET(CineManager, entry, 256);
static_assert(sizeof(CineManager) == kClass363Size);

// The per-world object (Class101): the fields its constructor and the
// Class102 destruction name.
struct WorldObject {
  u8 pad0[356];
  be<u32> mode;
  be<u32> flags;
  u8 pad364[28];
  be<u32> slot_object;  // +392 and +396: the Class102 of slot 0 and 1, or 0
  be<u32> slot_object_b;
  u8 heaps[2 * kEmbeddedHeapSize];  // the private heaps of slot 0 and 1
};
GUEST_OFFSET(WorldObject, mode, 356);
GUEST_OFFSET(WorldObject, flags, 360);
GUEST_OFFSET(WorldObject, slot_object, 392);
GUEST_OFFSET(WorldObject, heaps, 400);

// The world (Class100): its two heaps that the Class101 owns, the arena of
// its first manager heap and its default key pairs.
inline constexpr u32 kWorldFirstHeap = 4380;
inline constexpr u32 kWorldSecondHeap = 5004;
inline constexpr u32 kWorldManagerArena = 1852;
inline constexpr u32 kWorldKey = 1304;      // objects that are not cinematic managers
inline constexpr u32 kWorldCineKey = 1312;  // cinematic managers
// The memory configuration's size of the private heaps.
inline constexpr u32 kMemoryConfigHeapSize = 100;

// A cinematic reference: its key words and its kept-manager flag.
inline constexpr u32 kCineKey = 8;
inline constexpr u32 kCineKept = 29;

// The world record (+6272 of the world): its owned lists of script objects
// (A, B, D, E: {counted pointer array, owner word}), handle arrays (C, F),
// its current entry index, the 24-byte record array, two handle records, the
// owned entry list, the 56-byte record array, the byte array and the list of
// byte arrays, and two handle members (G, H) each with a word.
inline constexpr u32 kWorldRecord = 6272;
inline constexpr u32 kWorldRecordSize = 136;
inline constexpr u32 kRecordListA = 8;
inline constexpr u32 kRecordListB = 16;
inline constexpr u32 kRecordHandlesC = 24;
inline constexpr u32 kRecordListD = 28;
inline constexpr u32 kRecordListE = 36;
inline constexpr u32 kRecordHandlesF = 44;
inline constexpr u32 kRecordCurrentEntry = 52;
inline constexpr u32 kRecordArray24 = 64;
inline constexpr u32 kRecordHandleRecords = 68;
inline constexpr u32 kRecordEntries = 84;
inline constexpr u32 kRecordArray56 = 92;
inline constexpr u32 kRecordBytes = 100;
inline constexpr u32 kRecordByteLists = 104;
inline constexpr u32 kRecordHandleG = 112;
inline constexpr u32 kRecordHandleH = 120;

// The entry index that an index element selects: the element's value (its
// slot 13) truncated toward zero, or the world record's current index when
// there is no live element (0 or tagged) or `use_current` holds.
s32 SelectedEntryIndex(Guest& g, u32 record, u32 element, bool use_current);
// Element `index` of the world record's entry list (its count word taken
// whole), or 0 when the index lies outside it.
u32 EntryAt(Guest& g, u32 record, s32 index);

}  // namespace corvale::guest::script::flow

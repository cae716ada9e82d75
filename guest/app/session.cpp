// The game session's constructor: the base part, the typed object lists,
// five sub-heaps sized from the configuration record, six slot heaps over
// the halves of three of them, four memory pools, the script sub-object,
// the heap ids, and the session published as the current one.
#include <cstring>

#include "guest/app/app.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

// Room on the guest stack for a slot heap's formatted name; it follows the 8 bytes of the id
// record.
constexpr u32 kFormatRoom = 256;
constexpr u32 kArenaFlagsOffset = 16;

struct SubHeapRow {
  u32 config_offset;  // u32 of the configuration record: the size
  u32 flags;
};
// Row h, title::kSubHeapNames[h] and sub_heaps[h] belong together, so a row cannot move alone. Row
// 1, for example, takes its size from the word at configuration +20 and passes flags 4.
constexpr SubHeapRow kSubHeaps[kSessionSubHeapCount] = {{12, 2}, {20, 4}, {24, 0}, {28, 2}, {36, 4}};

struct PoolRow {
  bool sized;  // the size is the configuration record's u32 +104
  u32 flags;
};
// Only the last pool takes a size from the configuration; the other three are constructed with 0.
// The rows run in step with title::kPoolNames.
constexpr PoolRow kPools[kSessionPoolCount] = {{false, 0}, {false, 4}, {false, 2}, {true, 0}};
constexpr u32 kPoolSizeOffset = 104;

// Ids under which heaps are entered in the id table of another heap.
constexpr u32 kFirstSubHeapId[2] = {0x722B2D81, 0xF9A1E8B1};
constexpr u32 kSecondSubHeapId[2] = {0x722B2D91, 0xFAA1E8B1};
// The two family ids are entered in several tables: in that of sub-heap 2 and in that of each
// family 0 slot heap. The same id therefore leads to a different heap depending on the table
// searched.
constexpr u32 kSecondFamilyId[2] = {0x812D2B72, 0xB1E8A1F9};
constexpr u32 kThirdFamilyId[2] = {0x912D2B72, 0xB1E8A1FA};
// Bits set in a slot heap's arena flags before its region is made, by family.
constexpr u32 kFamilyArenaBits[3] = {0, 0x2, 0x4};

constexpr u32 kSubHeapFamilyBase = 2;  // sub-heaps 2, 3, 4 are the slot families' parents

// Only the first, second and last lists carry a tag; the lists between them get 0.
u32 ElementTag(u32 list) {
  if (list == 0) return guest::app::title::kFirstListTag;
  if (list == 1) return guest::app::title::kSecondListTag;
  if (list == kSessionListCount - 1) return guest::app::title::kLastListTag;
  return 0;
}

u32 SubHeap(Ptr<GameSession> session, u32 h) {
  return session.address + static_cast<u32>(offsetof(GameSession, sub_heaps)) + h * sizeof(core::LinearHeap);
}
// The slot heaps lie family by family, two to a family: family 2, slot 1 is index 2 * 2 + 1 = 5,
// the last of the six.
u32 SlotHeap(Ptr<GameSession> session, u32 family, u32 slot) {
  return session.address + static_cast<u32>(offsetof(GameSession, slot_heaps)) +
         (2 * family + slot) * sizeof(core::LinearHeap);
}
u32 Pool(Ptr<GameSession> session, u32 k) {
  return session.address + static_cast<u32>(offsetof(GameSession, pools)) + k * sizeof(objects::MemoryPool);
}

// The id has to lie in guest memory because the table routine takes its address. The caller lends
// 8 bytes, and each call overwrites them.
void EnterId(Guest& g, u32 id_record, const u32 (&id)[2], u32 table_heap, u32 entry) {
  g.Write<u32>(id_record, id[0]);
  g.Write<u32>(id_record + 4, id[1]);
  g.Call(guest::core::routine::SetTableEntryById, table_heap, id_record, entry);
}

}  // namespace

// The order matters: base part, lists, heaps and pools first, then publication and naming, then
// the links between heaps and the slot regions, and the managers last.
void ConstructGameSession(Guest& g, Ptr<GameSession> session, u32 game_object) {
  GuestFrame frame(g, 8 + kFormatRoom);
  const u32 id_record = frame.Locals();
  const u32 name_text = id_record + 8;
  const u32 self = session.address;

  g.Call(guest::effects::routine::SessionBaseConstruct, self, game_object);
  // Set after the base constructor and before the virtual naming call below, which has to go
  // through this table.
  g[session].vtable = guest::app::title::kSessionVtable;
  for (u32 i = 0; i < kSessionListCount; ++i) {
    const u32 list = self + static_cast<u32>(offsetof(GameSession, lists)) + i * sizeof(TypedObjectList);
    // The fourth field is the list's own address, so a list copied byte by byte would still point
    // to its old place.
    g.At<TypedObjectList>(list) = TypedObjectList{guest::app::title::kListVtable, self, 0, list, ElementTag(i), 0, 0};
  }
  // Clears everything from words1304 up to the sub-heaps, so a field added between them starts at
  // zero too.
  std::memset(g.Host(self + static_cast<u32>(offsetof(GameSession, words1304))), 0,
              offsetof(GameSession, sub_heaps) - offsetof(GameSession, words1304));

  for (u32 h = 0; h < kSessionSubHeapCount; ++h) {
    // Each size is read when its heap is made.
    const u32 config = g.Read<u32>(guest::core::title::kMemoryConfig);
    g.Call(guest::core::routine::HeapConstructDefault, SubHeap(session, h), title::kSubHeapNames[h],
           g.Read<u32>(config + kSubHeaps[h].config_offset), kSubHeaps[h].flags);
  }
  for (u32 family = 0; family < 3; ++family) {
    for (u32 slot = 0; slot < 2; ++slot) {
      // Constructed with size 0; the region and the real name come in the last loop, which needs
      // the parents' arenas.
      g.Call(guest::core::routine::HeapConstructDefault, SlotHeap(session, family, slot), guest::core::title::kEmptyText, 0u, 0u);
    }
  }
  for (u32 k = 0; k < kSessionPoolCount; ++k) {
    const u32 config = g.Read<u32>(guest::core::title::kMemoryConfig);
    const u32 size = kPools[k].sized ? g.Read<u32>(config + kPoolSizeOffset) : 0;
    g.Call(guest::objects::routine::MemoryPoolConstruct, Pool(session, k), title::kPoolNames[k], size, kPools[k].flags);
  }

  g[session].handover_word = 0;
  g[session].pending_key = WorldKey{0, 0};
  g[session].second_key = WorldKey{0, 0};
  g.Call(guest::script::routine::SessionSaveContextConstruct, self + static_cast<u32>(offsetof(GameSession, save_block)), self);
  // The clear stops just short of the self field, which the next statement fills.
  std::memset(g.Host(self + static_cast<u32>(offsetof(GameSession, groups))), 0,
              offsetof(GameSession, self) - offsetof(GameSession, groups));
  g[session].self = self;
  // From here on, code that looks up the current session finds this one, although its slot heaps
  // still have no region.
  g.Write<u32>(guest::core::title::kCurrentSession, self);

  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), self + static_cast<u32>(offsetof(GameSession, name)),
         guest::app::title::kSessionNameFormat);
  g.CallVirtual(self, kSessionSlotName);

  g[session].first_key = WorldKey{1, 1};
  g[session].word88 = g[session].word88 & ~1u;

  const u32 holder = g.Call(guest::core::routine::FindHeapForPointer, self);
  g.At<core::Heap>(SubHeap(session, 0)).root = self;
  g.At<core::Heap>(SubHeap(session, 1)).root = self;
  // The pool is accessed as a core::Heap, which relies on MemoryPool having the heap's layout at
  // its start.
  g.At<core::Heap>(Pool(session, 3)).root = self;
  EnterId(g, id_record, kFirstSubHeapId, holder, SubHeap(session, 0));
  EnterId(g, id_record, kSecondSubHeapId, holder, SubHeap(session, 1));
  EnterId(g, id_record, kSecondFamilyId, SubHeap(session, 2), SubHeap(session, 3));
  EnterId(g, id_record, kThirdFamilyId, SubHeap(session, 2), SubHeap(session, 4));

  // The slot is the outer loop so that all three families of a slot have their regions before the
  // ids that link them are entered.
  for (u32 slot = 0; slot < 2; ++slot) {
    for (u32 family = 0; family < 3; ++family) {
      const u32 parent_arena = g.At<core::Heap>(SubHeap(session, kSubHeapFamilyBase + family)).arena;
      // Each slot gets half of the parent's arena. With base 0x1000 and size 0x800, slot 0 starts
      // at 0x1000 and slot 1 at 0x1400, each 0x400 long. An odd size leaves its last byte in
      // neither half.
      const u32 half = g.At<core::HeapArena>(parent_arena).size / 2;
      const u32 region = g.At<core::HeapArena>(parent_arena).base + slot * half;
      const u32 heap = SlotHeap(session, family, slot);
      const u32 arena = g.At<core::Heap>(heap).arena;
      if (kFamilyArenaBits[family] != 0) {
        g.Write<u32>(arena + kArenaFlagsOffset, g.Read<u32>(arena + kArenaFlagsOffset) | kFamilyArenaBits[family]);
      }
      g.Call(guest::core::routine::HeapArenaCreateRegion, arena, half, region);
      // The name is formatted on the stack; the heap keeps at most 31
      // characters of it.
      g.CallAt(AddressOf(guest::core::routine::StrFormat), name_text, title::kSlotHeapFormat[family], slot);
      g.Call(guest::core::routine::HeapSetName, heap, name_text);
    }
    EnterId(g, id_record, kSecondFamilyId, SlotHeap(session, 0, slot), SlotHeap(session, 1, slot));
    EnterId(g, id_record, kThirdFamilyId, SlotHeap(session, 0, slot), SlotHeap(session, 2, slot));
  }

  g.Call(guest::core::routine::CreateManagers, self, 0u, 1u);
  const u32 type = g.Call(guest::script::routine::Class357GetType);
  if (const u32 found = g.Call(guest::core::routine::FindChildForType, self, type)) g.Write<u8>(found + 8, 1);
}
GUEST_FUNCTION(0x82238DE0, ConstructGameSession);

}  // namespace corvale::guest::app

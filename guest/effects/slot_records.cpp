// Class16's slot records (168 bytes: two blocks of three 28-byte sub-entries,
// each four words, two words and a flag byte): their construction and the
// release of the six an object holds; their load, a least form where a slot
// record is present.
#include "guest/core/routines.h"
#include "guest/kit/kit.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"

namespace corvale::guest::effects {

namespace {

constexpr u32 kSubEntry = 28;
constexpr u32 kSecondBlock = 84;
constexpr u32 kFirstSlot = 148;  // six slot record pointers, 0 for none
constexpr u32 kSlots = 6;
constexpr u32 kRecords48 = 120;      // counted array of 48-byte records
constexpr u32 kOwnedPointers = 124;  // owned-pointer array

}  // namespace

// Class16Slot::Construct (record) -> record: every sub-entry's four words
// constructed, its two words cleared and its flag byte set, the first block
// before the second.
u32 Class16SlotConstruct(Guest& g, u32 record) {
  for (const u32 block : {0u, kSecondBlock}) {
    for (u32 j = 0; j < 3; ++j) {
      const u32 entry = record + block + kSubEntry * j;
      g.Call(guest::core::routine::ConstructArrayElements, entry, s32{4}, s32{4}, AddressOf(guest::objects::routine::ClearWord));
      g.Write<u32>(entry + 16, 0);
      g.Write<u32>(entry + 20, 0);
      g.Write<u8>(entry + 24, 1);
    }
  }
  return record;
}
GUEST_FUNCTION(0x8215A798, Class16SlotConstruct);

// ReleaseSlotRecords (object): each slot record the object holds destroyed,
// freed to its heap and its pointer cleared, in slot order.
void ReleaseSlotRecords(Guest& g, u32 object) {
  for (u32 k = 0; k < kSlots; ++k) {
    const u32 at = object + kFirstSlot + 4 * k;
    const u32 record = g.Read<u32>(at);
    if (record == 0) continue;
    g.Call(guest::effects::routine::Class16SlotDestroy, record);
    g.Call(guest::core::routine::FreeToOwningHeap, record);
    g.Write<u32>(at, 0);
  }
}
GUEST_FUNCTION(0x82161690, ReleaseSlotRecords);

// LoadSlotRecords (object, stream handle, load heap), inside the heap's
// scope: a version-1 chunk of two flags for each sub-entry of the six slots
// (the second-block half's, then the first-block half's), then the +120
// records and the +124 owned pointers. A least form where a flag is set: a
// set flag is followed by the half's four values, its block and its element
// records, whose readers are not known here, so from the first set flag on
// the chunk is passed over (logged once); no slot record is made and the two
// members are not loaded.
void LoadSlotRecords(Guest& g, u32 object, u32 handle, u32 heap) {
  GuestFrame frame(g, classes::kChunkReaderSize + 8);
  const u32 reader = frame.Locals(), guard = reader + classes::kChunkReaderSize, flag = guard + 4;
  g.Call(guest::core::routine::ScopeSuspendGuardConstruct, Ptr<core::ScopeSuspendGuard>(guard), Ptr<core::Heap>(heap));
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
  // A version-0 chunk is left through its end word, as every load leaves a
  // chunk it does not read, so the stream stays in step for the caller's next
  // read: seeking back to the chunk's start before the close would leave the
  // stream one word into the chunk's header (the close reads a trailer word
  // wherever the stream stands).
  bool whole = g.Read<u32>(reader + classes::kChunkReaderVersionOffset) != 0;
  for (u32 k = 0; whole && k < kSlots; ++k) {
    for (u32 j = 0; whole && j < 3; ++j) {
      for (u32 half = 0; whole && half < 2; ++half) {
        g.Write<u8>(flag, 0);
        g.Call(guest::core::routine::ChunkReaderReadBool, reader, flag);
        if (g.Read<u8>(flag) == 0) continue;
        GUEST_LOG_ONCE(kWarning, "corvale: the slot records of {:08X} are passed over from slot {} (least form)", object, k);
        whole = false;
      }
    }
  }
  if (whole) {
    g.Call(guest::effects::routine::ReadRecordArray48, object + kRecords48, reader);
    g.Call(guest::core::routine::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + kOwnedPointers), reader);
  } else {
    classes::SeekToChunkEnd(g, reader);
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  g.Call(guest::core::routine::ScopeSuspendGuardDestroy, Ptr<core::ScopeSuspendGuard>(guard));
}
GUEST_FUNCTION(0x8215BF60, LoadSlotRecords);
GUEST_LEAST_FORM_BODY(0x8215BF60, LoadSlotRecords, "asked for by Class16's load (the effect runtime, guest/effects) and bound at its address; a set flag is followed by a slot sub-entry half whose readers are named without an address or a format: its four values (the scene renderer's ReadSubEntryValues), its block (the effect definitions') and its auxiliary object and element records (the platform front end's), so a chunk with a set flag is passed over from there; searched those areas' own routines by the readers' names and by the half's four values, 20-byte auxiliary block and element records, and compared the platform's small record readers (ReadSixWords 0x820B09C8, ReadTwoHalfwords 0x820B0A78, ReadRecord8 0x820AE030, the packed parameter record 0x820E0AB0: 24-, 4-, 8- and 48-byte records) and the 48-byte record lists the stage entries read: none reads a sub-entry half; compared besides by its neighbours in the title image (SlottedNode::~SlottedNode 0x8215BDA8, SlottedNode::ChangeFlags 0x8215BED0 below it, Class758::ReleaseRecord 0x8215C230, NavZoneMap::FindOrInsert 0x8215C278 above it): no routine that their descriptions leave without an address has a body here");

}  // namespace corvale::guest::effects

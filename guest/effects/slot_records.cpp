// Class16's slot records (168 bytes: two blocks of three 28-byte sub-entries,
// each four words, two words and a flag byte): their construction and the
// release of the six an object holds; their load as a least form.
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

// LoadSlotRecords (object, stream handle, load heap), a least form until the
// readers of a sub-entry's values, block and element records are translated:
// it passes over its chunk, so the stream stays in step, and loads no slot
// record (logged once).
void LoadSlotRecords(Guest& g, u32 object, u32 handle, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the slot records of {:08X} are passed over (least form)", object);
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
  classes::SkipChunkToEnd(g, reader);
}
GUEST_FUNCTION(0x8215BF60, LoadSlotRecords);
GUEST_HOST_LEAST_FORM(LoadSlotRecords, "asked for by the effect runtime's Class16 load; the readers of a slot sub-entry's four values, its block, its auxiliary object and its element records (the scene renderer's, the effect definitions' and the platform front end's) are given without addresses, so the chunk is passed over whole");

}  // namespace corvale::guest::effects

// The receiving bodies of two small message objects: each applies what it
// reads only while the global state object holds; otherwise the message is
// skipped, and the rest of its stream is not read.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/services/session_state.h"
#include "guest/script/services/sync.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kPadSlotEvent = 0x02080000;
constexpr u32 kStateReceives = 0x1;  // of the state object's flags

bool StateHolds(Guest& g) { return (g.Call(guest::script::routine::QueryGlobalStateObject, 0u) & 0xFF) != 0; }

}  // namespace

// (message, stream): an object reference into +4 and an 8-bit value, which
// the object (when it still exists) takes as its flag.
void ReceiveObjectFlagByte(Guest& g, u32 message, u32 stream) {
  const bool open = StateHolds(g) &&
                    (g.At(Ptr<SessionState>(g.Read<u32>(guest::core::title::kGlobalStateObject))).flags & kStateReceives) != 0 &&
                    (g.Call(guest::script::routine::IsGlobalStateFlagSet) & 0xFF) == 0;
  if (!open) {
    SkipRest(g, stream);
    return;
  }
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + 4, Ptr<core::BitStream>(stream));
  g.Call(guest::core::routine::BitStreamReadS32, Ptr<core::BitStream>(stream), frame.Locals(), 8, u8{1});
  const u32 object = core::ResolveHandle(g, g.Read<u32>(message + 4));
  if (object != 0) g.Call(guest::script::routine::SetFlagAndPackMessage, object, g.Read<u32>(frame.Locals()), 0u);
}
GUEST_FUNCTION(0x821A1B78, ReceiveObjectFlagByte);

// (message, stream, two ignored words, sender's registry id): a bit into +8
// and a pad slot index into +4; the pad slot's record (slots 0..7) gets the
// event with the bit. Another index notifies nobody.
void ReceivePadSlotEvent(Guest& g, u32 message, u32 stream, u32, u32, u32 sender) {
  if (!StateHolds(g)) {
    SkipRest(g, stream);
    return;
  }
  const u8 bit = static_cast<u8>(TakeBit(g, stream));
  g.Write<u8>(message + 8, bit);
  g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(stream), message + 4, 4, u8{1});
  const s32 index = g.Read<s32>(message + 4);
  const u32 records = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (index < 0 || index >= static_cast<s32>(kSlotEntries) || records == 0) return;
  PostMessageEvent(g, records + kSlotEntrySize * static_cast<u32>(index), kSlotListenerSlot, kPadSlotEvent, stream, sender, bit, 1);
}
GUEST_FUNCTION(0x821A2348, ReceivePadSlotEvent);

}  // namespace corvale::guest::script

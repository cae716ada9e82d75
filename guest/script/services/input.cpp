// Input queries, player slots and the main-user services of the script layer.
#include "guest/script/services/input.h"

#include <atomic>
#include <bit>

#include "runtime/base/log.h"
#include "guest/app/routines.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/script/flow/flow.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

using namespace input;

constexpr u32 kHeapAllocSlot = 4;
constexpr u32 kHeapFreeSlot = 5;
constexpr u32 kGlobalModeDiscError = 4;

float False(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float True(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }
float Truth(Guest& g, bool value) { return value ? True(g) : False(g); }
// A comparison as a number: exactly 1.0 or 0.0.
float Number(bool value) { return value ? 1.0f : 0.0f; }
float Number(s32 value) { return static_cast<float>(value); }
float Seconds(Guest& g, s32 ticks) { return TicksToSeconds(g, ticks); }

// The entry answers shared by the three tables (codes 0-3 and 5 of the pads,
// 0-5 of the two element queries): the state bytes, the analog value and the
// tick count in seconds.
float EntryByte(Guest& g, u32 entry, u32 offset) { return Number(s32{g.Read<u8>(entry + offset)}); }

// With 4 entries, indices 0 to 3 pass while -1 and 4 fail. The queries call this before they read
// through an address built from a caller's index.
bool InTable(s32 index, u32 entries) { return index >= 0 && static_cast<u32>(index) < entries; }

}  // namespace

float TicksToSeconds(Guest& g, s32 ticks) {
  // The product is rounded to single precision, as the guest's scalar arithmetic expects, and the
  // scale is read from guest memory on each call.
  return static_cast<float>(MultiplySingle(static_cast<float>(ticks), g.Read<float>(guest::core::title::kTickScale)));
}

float GetPadInputValue(Guest& g, s32 pad, u32 control, s32 index) {
  EnterScalarFloatMode(g.ctx);
  // Controls 4, 7, 10, 12 and 14 read no entry; 7, 10, 12 and 14 read no
  // record of their own (7 takes -1 for the smallest counter).
  const bool reads_record = control <= 6 || control == 8 || control == 9 || control == 11 || control == 13;
  // Control 4 is left out because it only compares the index with the selected one, so an index of
  // any size is valid there.
  const bool reads_entry = control <= 3 || control == 5 || control == 6;
  if (control > 14) return False(g);
  // The test applies only to controls that read a pad record, because control 7 is legitimately
  // asked with pad -1 and controls 10, 12 and 14 just pass the number on.
  if (reads_record && !InTable(pad, 4)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a pad input query asked for {} outside its table; it answers the false constant",
                   pad);
    return False(g);
  }
  if (reads_entry && !InTable(index, kPadEntries)) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: a pad input query's entry asked for {} outside its table; it answers the false constant",
                   index);
    return False(g);
  }
  // Both addresses are computed even when pad or index is out of range. That is harmless, since
  // the checks above have already turned away such values for each control that reads through
  // them.
  const u32 record = guest::core::title::kControllerStates + kPadRecordSize * static_cast<u32>(pad);
  const u32 entry = record + kEntrySize * static_cast<u32>(index);
  switch (control) {
    case 0: return EntryByte(g, entry, offsetof(InputEntry, state_a));
    // The state byte is converted as a number, not reduced to true or false: a byte of 1 gives 1.0
    // and a byte of 128 gives 128.0.
    case 1:
    case 5: return g.At<InputEntry>(entry).value;
    case 2: return EntryByte(g, entry, offsetof(InputEntry, state_b));
    case 3: return EntryByte(g, entry, offsetof(InputEntry, state_c));
    case 4: return Number(g.At<PadRecord>(record).selected == index);
    case 6: return Seconds(g, g.At<InputEntry>(entry).ticks);
    // The routine writes its result through the first argument, so the scratch frame receives the
    // tick count that is then turned into seconds.
    case 7: {
      GuestFrame frame(g, 16);
      g.Call(guest::objects::routine::GetControllerCounter, frame.Locals(), pad);
      return Seconds(g, g.Read<s32>(frame.Locals()));
    }
    case 8: return EntryByte(g, record, offsetof(PadRecord, state_a));
    // Inverted: the true constant means that the byte is 0. Control 13 does the same with state_c.
    case 9: return Truth(g, g.At<PadRecord>(record).state_b == 0);
    case 10: return Number(pad);
    case 11:
      // This control is an action, not a query. It loads the countdown with a third of a second in
      // timebase ticks, so a frequency of 300 would store 100, and it answers false whatever
      // happens.
      g.At<PadRecord>(record).countdown = g.Read<s32>(guest::core::title::kTimebaseFrequency) / 3;
      return False(g);
    case 12: return Number(static_cast<s32>(g.Call(guest::platform::routine::PassSecondArgument, pad, index)));
    case 13: return Truth(g, g.At<PadRecord>(record).state_c == 0);
    // Reached by control 14 alone, as larger numbers were turned away at the top. The mask keeps
    // the low byte of the result, which is the part that carries the answer.
    default: return Truth(g, (g.Call(guest::script::routine::IsScaledTickEqual, pad) & 0xFF) != 0);
  }
}
GUEST_FUNCTION(0x8216E468, GetPadInputValue);

float SumPadInputValue(Guest& g, u32 control, s32 index) {
  // Control 7 yields a time, and pad -1 already covers all pads by asking for the smallest
  // counter, so adding four answers would be wrong here.
  if (control == 7) return g.Call(guest::script::routine::GetPadInputValue, -1, 7u, index);
  float sum = False(g);
  for (s32 pad = 0; pad < 4; ++pad) {
    // Each control is evaluated for all four pads and the answers are added, so a sum can exceed
    // 1: state bytes of 1, 0, 1 and 0 give 2.0. Control 11 loads the countdown of all four pads
    // this way.
    const float value = g.Call(guest::script::routine::GetPadInputValue, pad, control, index);
    // The float mode is entered again after each call, because the addition must run in scalar
    // mode whatever mode the called routine left behind.
    EnterScalarFloatMode(g.ctx);
    sum = sum + value;
  }
  return sum;
}
GUEST_FUNCTION(0x8216E6A8, SumPadInputValue);

namespace {

// Codes 0-5 of the two element queries; the caller has checked the code.
float ElementEntryValue(Guest& g, u32 entry, u32 code) {
  switch (code) {
    case 0: return EntryByte(g, entry, offsetof(InputEntry, state_a));
    case 2: return EntryByte(g, entry, offsetof(InputEntry, state_b));
    case 3: return EntryByte(g, entry, offsetof(InputEntry, state_c));
    case 5: return Seconds(g, g.At<InputEntry>(entry).ticks);
    default: return g.At<InputEntry>(entry).value;  // 1 and 4
  }
}

// The element's entry, or 0 when its index lies outside the table.
u32 ElementEntry(Guest& g, u32 element, u32 table, u32 entries) {
  // The index comes from the element's own data, so it is checked here for both queries. An answer
  // of 0 stands for a bad index, and callers must test it before reading.
  const s32 index = g.At<InputQuery>(element).index;
  if (!InTable(index, entries)) return 0;
  return table + kEntrySize * static_cast<u32>(index);
}

}  // namespace

float SecondaryInputQueryEvaluate(Guest& g, u32 element) {
  EnterScalarFloatMode(g.ctx);
  const u32 code = g.At<InputQuery>(element).code;
  const u32 t = guest::core::title::kControlOptionsA;
  // Codes 6 to 8 read fixed places in the record and return before the index is looked at, so an
  // element with such a code may hold any index.
  switch (code) {
    case 6: return Seconds(g, g.Read<s32>(t + 2572));
    case 7: return EntryByte(g, t, 2569);
    case 8: return Truth(g, g.Read<u8>(t + 2570) != 0);
    default: break;
  }
  // Unknown codes leave before the table lookup, so they answer false without the warning about
  // the index. What remains is 0 to 5, the range that ElementEntryValue expects.
  if (code > 8) return False(g);
  const u32 entry = ElementEntry(g, element, t, kSecondaryEntries);
  if (entry == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a keyboard query asked for {} outside its table; it answers the false constant",
                   s32{g.At<InputQuery>(element).index});
  }
  return entry != 0 ? ElementEntryValue(g, entry, code) : False(g);
}
GUEST_FUNCTION(0x8216EC50, SecondaryInputQueryEvaluate);

float AuxInputQueryEvaluate(Guest& g, u32 element) {
  EnterScalarFloatMode(g.ctx);
  const u32 code = g.At<InputQuery>(element).code;
  const u32 a = guest::core::title::kGlobalStateRecord;
  // Codes 6 to 16 read single fields of the record and ignore the element's index. Some give the
  // plain number, while 12 and 16 give exactly 1.0 or 0.0.
  switch (code) {
    case 6: return Seconds(g, g.Read<s32>(a + 136));
    case 7: return EntryByte(g, a, 124);
    case 8: return EntryByte(g, a, 125);
    case 9: return Number(g.Read<s32>(a + 148));
    case 10: return Number(g.Read<s32>(a + 152));
    case 11: return EntryByte(g, a, 127);
    case 12: return Number((g.Call(guest::objects::routine::ScreenRectIsSmall) & 0xFF) != 0);
    case 13: return EntryByte(g, a, 126);
    case 14: return Number(g.Read<s32>(a + 140));
    case 15: return Number(g.Read<s32>(a + 144));
    // Only the sign counts: a value of 5 gives 1.0, while 0 and -5 both give 0.0.
    case 16: return Number(g.Read<s32>(a + 128) > 0);
    default: break;
  }
  // The codes left after this are 0 to 5, which do need an index inside the table.
  if (code > 16) return False(g);
  const u32 entry = ElementEntry(g, element, a, kAuxEntries);
  if (entry == 0) {
    GUEST_LOG_ONCE(kWarning,
                   "corvale: an auxiliary input query asked for {} outside its table; it answers the false constant",
                   s32{g.At<InputQuery>(element).index});
  }
  return entry != 0 ? ElementEntryValue(g, entry, code) : False(g);
}
GUEST_FUNCTION(0x8216F4C0, AuxInputQueryEvaluate);

// ---------------------------------------------------------------------------
// Player slots

namespace {

u32 SlotRecord(Guest& g, u32 slot) {
  // The table pointer can be 0, and the answer is then 0, which each caller tests. The slot number
  // is not checked here, so callers keep it below kPlayerSlots.
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  return table != 0 ? table + kPlayerSlotSize * slot : 0;
}
// One word per slot, kept apart from the pad field in the slot's record. ClaimPadForPlayerSlot
// writes this word alone, and ResetPlayerSlots sets both to -1.
u32 SlotPadWord(u32 slot) { return guest::core::title::kPadOwner + 4 * slot; }
bool ByteSet(Guest& g, u32 table, u32 entry, u8 InputEntry::*state) {
  return g.At<InputEntry>(table + kEntrySize * entry).*state != 0;
}

}  // namespace

s32 FindStartingPad(Guest& g) {
  // Pads are tried in ascending order, so the lowest one wins: with the entry set on pads 1 and 3
  // the answer is 1.
  for (u32 p = 0; p < 4; ++p) {
    const u32 record = guest::core::title::kControllerStates + kPadRecordSize * p;
    if (ByteSet(g, record, 30, &InputEntry::state_a) || ByteSet(g, record, 32, &InputEntry::state_a)) return static_cast<s32>(p);
  }
  if (ByteSet(g, guest::core::title::kControlOptionsA, 61, &InputEntry::state_a) || ByteSet(g, guest::core::title::kControlOptionsA, 94, &InputEntry::state_a) || ByteSet(g, guest::core::title::kGlobalStateRecord, 1, &InputEntry::state_a) ||
      ByteSet(g, guest::core::title::kGlobalStateRecord, 1, &InputEntry::state_b)) {
    // The other two input tables have no pad number of their own, so a press there is reported as
    // pad 0. It is tested after the pads, which therefore take precedence.
    return 0;
  }
  return -1;
}
GUEST_FUNCTION(0x8216D960, FindStartingPad);

s32 ClaimPadForPlayerSlot(Guest& g) {
  const s32 pad = g.Call(guest::script::routine::FindStartingPad);
  if (pad < 0) return -1;
  // Every slot is searched for the pad before any is claimed. Stopping at the first free slot
  // could give a pad a second slot when its owner stands later in the list.
  for (u32 s = 0; s < kPlayerSlots; ++s) {
    if (g.Read<s32>(SlotPadWord(s)) == pad) return -1;
  }
  for (u32 s = 0; s < kPlayerSlots; ++s) {
    // The first negative word marks the free slot. If slot 0 holds pad 0 and slot 1 holds -1, a
    // start on pad 2 stores 2 in slot 1 and returns 1, while another start on pad 0 returns -1.
    if (g.Read<s32>(SlotPadWord(s)) >= 0) continue;
    g.Write<s32>(SlotPadWord(s), pad);
    // The pad in slot 0 also becomes the active user, the index that ReadProfileSettingInt and
    // NotifyDiscErrorForMainUser read.
    if (s == 0) g.Write<u16>(guest::core::title::kActiveUserIndex, static_cast<u16>(pad));
    return static_cast<s32>(s);
  }
  return -1;
}
GUEST_FUNCTION(0x8216D9E8, ClaimPadForPlayerSlot);

void ResetPlayerSlots(Guest& g, u8 keep_first) {
  const float neutral = False(g);
  // A nonzero keep_first starts the loop at slot 1 and leaves the record, float and pad word of
  // slot 0 untouched. The last two are reset even when no slot table exists.
  for (u32 s = keep_first != 0 ? 1 : 0; s < kPlayerSlots; ++s) {
    if (const u32 record = SlotRecord(g, s); record != 0 && g.At<PlayerSlot>(record).pad != -1) {
      g.At<PlayerSlot>(record).pad = -1;
    }
    g.Write<float>(guest::script::title::kSlotFloats + 4 * s, neutral);
    g.Write<s32>(SlotPadWord(s), -1);
  }
}
GUEST_FUNCTION(0x8216DA88, ResetPlayerSlots);

s32 FindFreePlayerSlot(Guest& g) {
  for (u32 s = 0; s < kPlayerSlots; ++s) {
    const u32 record = SlotRecord(g, s);
    if (record == 0) return -1;
    // A slot is free only when its pad is negative and the lookup of its record finds nothing. The
    // lookup is skipped for a slot that has a pad.
    if (g.At<PlayerSlot>(record).pad < 0 && g.Call(guest::app::routine::Lookup, u32{g.At<PlayerSlot>(record).lookup}) == 0) {
      return static_cast<s32>(s);
    }
  }
  return -1;
}
GUEST_FUNCTION(0x8216DB00, FindFreePlayerSlot);

u32 FindPlayerSlotByCameraStack(Guest& g, u32 stack) {
  const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks);
  for (u32 s = 0; s < kPlayerSlots; ++s) {
    const u32 record = SlotRecord(g, s);
    if (record == 0) return 0;
    const s32 index = g.At<PlayerSlot>(record).camera_stack;
    // The stack's address is rebuilt from the record's index: 16 bytes of header, then fixed-size
    // entries. A negative index means no stack and is skipped. The result is the address of the
    // slot record, not its number.
    if (index >= 0 && stacks + 16 + kCameraStackSize * static_cast<u32>(index) == stack) return record;
  }
  return 0;
}
GUEST_FUNCTION(0x8216D908, FindPlayerSlotByCameraStack);

// The parent walk stops after a bounded number of steps, so that a parent
// ring in the world's data gives no pad rather than a hang.
s32 GetObjectPad(Guest& g, u32 object) {
  // No object at all means the first slot, whose pad word is answered directly.
  if (object == 0) return g.Read<s32>(guest::core::title::kPadOwner);
  u32 steps = 0;
  // A negative byte means that the object names no slot itself, so its parent is asked. An object
  // with -1 under a parent with 1 answers the pad of slot 1, and a chain that ends without a slot
  // answers -1.
  while (g.At<flow::WorldObject>(object).state_byte < 0) {
    object = g.At<flow::WorldObject>(object).parent;
    if (object == 0 || ++steps > kParentWalkLimit) return -1;
  }
  const u32 slot = static_cast<u32>(g.At<flow::WorldObject>(object).state_byte);
  if (slot >= kPlayerSlots) return -1;
  const u32 record = SlotRecord(g, slot);
  return record != 0 ? s32{g.At<PlayerSlot>(record).pad} : -1;
}
GUEST_FUNCTION(0x8216E718, GetObjectPad);

void NotifyDiscErrorForMainUser(Guest& g, u32, u32 a, u32 b) {
  if (g.Call(guest::core::routine::QueryGlobalModeFlag) != kGlobalModeDiscError) return;
  g.CallAt(AddressOf(guest::console::routine::ShowDirtyDiscError), u32{g.Read<u16>(guest::core::title::kActiveUserIndex)}, a, b);
}
GUEST_FUNCTION(0x8216F8F0, NotifyDiscErrorForMainUser);

namespace {

// The value of a setting record, truncated toward zero and saturated.
s32 SettingValue(Guest& g, u32 setting) {
  const u32 value = setting + 32;
  switch (g.Read<u8>(setting + 24)) {
    case 1: return g.Read<s32>(value);
    // Only the low 32 bits of a 64-bit value are kept, so 0x100000005 reads as 5.
    case 2: return static_cast<s32>(static_cast<u32>(g.Read<u64>(value)));
    case 3: return static_cast<s32>(ConvertToWordTruncated(g.Read<double>(value)));
    case 5: return static_cast<s32>(ConvertToWordTruncated(g.Read<float>(value)));
    default: return 0;
  }
}

}  // namespace

// Every failure of the read answers 0: a status other than success, a size of
// 0, one smaller than the reply's header and first record or larger than
// any one-setting reply, a failed
// allocation, and a record pointer outside the buffer.
s32 ReadProfileSettingInt(Guest& g, u32 owner, u32 id) {
  constexpr u32 kSettingRecord = 40;
  constexpr u32 kLargestReply = 0x10000;
  const u32 user = g.Read<u16>(guest::core::title::kActiveUserIndex);
  // The mask has 16 bits, one per user, so larger indices are rejected before the shift. User 2
  // passes with a mask of 0x0005, and user 1 does not.
  if (user >= 16 || (g.Read<u16>(guest::core::title::kSlotNameMask) >> user & 1) == 0) return 0;
  GuestFrame frame(g, 16);
  const u32 id_word = frame.Locals();
  const u32 size_word = id_word + 4;
  g.Write<u32>(id_word, id);
  g.Write<u32>(size_word, 0);
  // The first call passes no buffer and a size of 0, and serves to learn the size needed. Its
  // status is not used; the size word, set to 0 beforehand, decides.
  g.Call(guest::console::routine::XamUserReadProfileSettings, 0u, user, 1u, id_word, size_word, 0u, 0u);
  const u32 size = g.Read<u32>(size_word);
  // The smallest reply is 8 + 40 = 48 bytes. This bound also keeps the subtraction of the record
  // size further down from wrapping.
  if (size < 8 + kSettingRecord || size > kLargestReply) return 0;

  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, owner);
  if (heap == 0) return 0;
  const u32 buffer = g.CallVirtual<u32>(g.Read<u32>(heap + 40), kHeapAllocSlot, size, 0u, 0u, 0u);
  if (buffer == 0) return 0;
  // With the buffer cleared, a reply that leaves the record pointer unset reads as 0 and fails the
  // range check below.
  g.Call(guest::console::routine::FillMemory, buffer, 0u, size);
  s32 value = 0;
  if (g.Call(guest::console::routine::XamUserReadProfileSettings, 0u, user, 1u, id_word, size_word, buffer, 0u) == 0) {
    const u32 setting = g.Read<u32>(buffer + 4);
    // The whole 40-byte record must lie behind the 8-byte header and inside the buffer. With a
    // size of 48 only buffer + 8 passes. The first comparison also keeps the unsigned subtraction
    // from wrapping.
    if (setting >= buffer + 8 && setting - buffer <= size - kSettingRecord) value = SettingValue(g, setting);
  }
  // The buffer is released on success and failure alike, through the heap found from its own
  // address. The value was copied out before, so nothing refers to the buffer afterwards.
  const u32 own_heap = g.Call(guest::core::routine::FindHeapForPointer, buffer);
  if (own_heap != 0) g.CallVirtual(g.Read<u32>(own_heap + 40), kHeapFreeSlot, buffer);
  return value;
}
GUEST_FUNCTION(0x8216F928, ReadProfileSettingInt);

}  // namespace corvale::guest::script

// Priority list records of world objects and the registry routing of an
// object's messages.
#include "guest/script/services/priority_lists.h"

#include <algorithm>

#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/script/app_services/app_services.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

using namespace priority_list;

// Offset in the second object of an insertion where that object's own handle is read, so the list
// stores a handle and not the object's address.
constexpr u32 kOwnHandle = 68;
// Passed as the last argument of each integer read and write below. Both directions use this one
// constant, since a stream written in one form must be read in the same form.
constexpr u8 kCompact = 1;

// The byte is read as signed: 0xFF comes back as -1, so callers can meet a negative count or
// marked index.
s8 Count(Guest& g, u32 record, u32 field) { return static_cast<s8>(g.Read<u8>(record + field)); }

void WriteValue(Guest& g, u32 stream, u32 value, s32 bits) {
  g.Call(guest::core::routine::BitStreamWriteU32, Ptr<core::BitStream>(stream), value, bits, kCompact);
}

// The reader stores its result through a guest address, so a temporary guest frame supplies the
// slot and the value is fetched before the frame ends.
u32 ReadValue(Guest& g, u32 stream, s32 bits) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(stream), frame.Locals(), bits, kCompact);
  return g.Read<u32>(frame.Locals());
}

void WriteRef(Guest& g, u32 slot, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, slot, Ptr<core::BitStream>(stream));
}

void ReadRef(Guest& g, u32 slot, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, slot, Ptr<core::BitStream>(stream));
}

// A count read from a stream: the entries it names are all read, the ones
// past the record's room into a scratch slot and dropped; the count stored
// is the number kept.
struct ReadCount {
  // Drives the read loops, so the stream cursor passes every entry that the count names.
  s8 read;
  s8 kept;
};
ReadCount TakeCount(Guest& g, u32 stream, s32 capacity) {
  // The eight bits are taken as signed. A byte of 128 or more turns negative, passes the capacity
  // test and makes the caller's loop run zero times.
  const s8 read = static_cast<s8>(ReadValue(g, stream, 8));
  if (read > capacity) {
    GUEST_LOG_ONCE(kWarning, "corvale: priority list: a count of {} exceeds the record's {} entries; the rest are dropped",
                   read, capacity);
  }
  return {read, static_cast<s8>(std::min<s32>(read, capacity))};
}

}  // namespace

// A list that is full (or whose count is damaged) and a world without a
// record take no entry; both are logged.
void InsertPriorityEntry(Guest& g, u32 world, u32 handle, u32 second, s8 priority, u8 after_equals) {
  if (handle == 0 || core::ResolveHandle(g, handle) == 0) return;
  const u32 record = g.Read<u32>(world + kRecordOfWorld);
  if (record == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: priority list: the world object {:08X} has no list record; no entry inserted", world);
    return;
  }
  const s8 count = Count(g, record, kCountA);
  // The arrays lie back to back: twelve 4-byte handles from +12 end at +60, where the second
  // handles begin. A thirteenth entry would overwrite the neighbouring array.
  if (count < 0 || count >= kCapacityA) {
    GUEST_LOG_ONCE(kWarning, "corvale: priority list: the list holds {} entries; no entry inserted", count);
    return;
  }
  // Raising the searched priority by one moves the stop past equal entries. With priorities 1, 3,
  // 3, 5 and a new 3, a zero flag gives index 1 and a nonzero flag gives index 3.
  const s8 search = after_equals != 0 ? static_cast<s8>(priority + 1) : priority;
  s8 at = 0;
  while (at < count && static_cast<s8>(g.Read<u8>(record + kPriorities + static_cast<u32>(at))) < search) ++at;
  // Entries from the insertion index on move up one place, so a marked index at or behind it moves
  // too. Marked 2 becomes 3 for an insertion at 2 and stays 2 for one at 3.
  if (at <= Count(g, record, kMarked)) g.Write<u8>(record + kMarked, static_cast<u8>(Count(g, record, kMarked) + 1));
  g.Write<u8>(record + kCountA, static_cast<u8>(count + 1));
  // Runs from the last entry down, so each entry is copied before its place is overwritten. All
  // three arrays shift together because one index describes one entry. The bound is the old count,
  // held in the local.
  for (s32 i = count - 1; i >= at; --i) {
    const u32 k = static_cast<u32>(i);
    g.Write<u8>(record + kPriorities + k + 1, g.Read<u8>(record + kPriorities + k));
    g.Write<u32>(record + kSecondHandles + 4 * (k + 1), g.Read<u32>(record + kSecondHandles + 4 * k));
    g.Write<u32>(record + kFirstHandles + 4 * (k + 1), g.Read<u32>(record + kFirstHandles + 4 * k));
  }
  const u32 k = static_cast<u32>(at);
  g.Write<u8>(record + kPriorities + k, static_cast<u8>(priority));
  // A second object that is null or fails the cast still lets the entry in, with 0 as its second
  // handle.
  const bool shared = second != 0 && g.Call(guest::core::routine::SharedBaseDynamicCast, second) != 0;
  g.Write<u32>(record + kSecondHandles + 4 * k, shared ? g.Read<u32>(second + kOwnHandle) : 0);
  g.Write<u32>(record + kFirstHandles + 4 * k, handle);
}

// At most the record's room is written, with counts that say so.
void PriorityListRecordPack(Guest& g, u32 record, u32 stream) {
  // The field order and bit widths from here on are the stream format. PriorityListRecordUnpack
  // repeats them step by step, so a change to one routine needs the same change in the other.
  WriteRef(g, record + kReference, stream);
  const s8 a = std::min<s8>(Count(g, record, kCountA), kCapacityA);
  WriteValue(g, stream, static_cast<u8>(a), 8);
  for (s32 i = 0; i < a; ++i) {
    const u32 k = static_cast<u32>(i);
    WriteRef(g, record + kFirstHandles + 4 * k, stream);
    WriteRef(g, record + kSecondHandles + 4 * k, stream);
    WriteValue(g, stream, g.Read<u8>(record + kPriorities + k), 8);
  }
  const s8 b = std::min<s8>(Count(g, record, kCountB), kCapacityB);
  WriteValue(g, stream, static_cast<u8>(b), 8);
  for (s32 i = 0; i < b; ++i) WriteRef(g, record + kListB + 4 * static_cast<u32>(i), stream);
  for (u32 w = 0; w < 4; ++w) WriteValue(g, stream, g.Read<u32>(record + kWords + 4 * w), 32);
  WriteValue(g, stream, g.Read<u16>(record + kValue), 16);
  WriteValue(g, stream, g.Read<u8>(record + kMarked), 8);
}

// Entries past the record's room are read and dropped, the counts stored as
// the room (12 and 16).
void PriorityListRecordUnpack(Guest& g, u32 record, u32 stream) {
  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  ReadRef(g, record + kReference, stream);
  const ReadCount a = TakeCount(g, stream, kCapacityA);
  g.Write<u8>(record + kCountA, static_cast<u8>(a.kept));
  // For a count of 14, entries 0 to 11 fill the record, while 12 and 13 go to the scratch slot.
  // Stopping at 12 would leave the cursor inside list A, and list B's count would be read from the
  // wrong bits.
  for (s32 i = 0; i < a.read; ++i) {
    const bool kept = i < a.kept;
    const u32 k = static_cast<u32>(i);
    ReadRef(g, kept ? record + kFirstHandles + 4 * k : scratch, stream);
    ReadRef(g, kept ? record + kSecondHandles + 4 * k : scratch, stream);
    // Read even for a dropped entry, because its eight bits still stand in the stream.
    const u32 priority = ReadValue(g, stream, 8);
    if (kept) g.Write<u8>(record + kPriorities + k, static_cast<u8>(priority));
  }
  const ReadCount b = TakeCount(g, stream, kCapacityB);
  g.Write<u8>(record + kCountB, static_cast<u8>(b.kept));
  for (s32 i = 0; i < b.read; ++i) ReadRef(g, i < b.kept ? record + kListB + 4 * static_cast<u32>(i) : scratch, stream);
  for (u32 w = 0; w < 4; ++w) g.Write<u32>(record + kWords + 4 * w, ReadValue(g, stream, 32));
  g.Write<u16>(record + kValue, static_cast<u16>(ReadValue(g, stream, 16)));
  g.Write<u8>(record + kMarked, static_cast<u8>(ReadValue(g, stream, 8)));
}

// The object state sync writes and reads an object's slot list record (its
// +868) through these two.
GUEST_FUNCTION(0x821BAFE8, PriorityListRecordPack);
GUEST_FUNCTION(0x821BB130, PriorityListRecordUnpack);

namespace {

constexpr u32 kObjectFlags = 140;
constexpr u32 kObjectGroup = 150;
constexpr u32 kWideObject = 0x4000;
constexpr u32 kChannel = 2;
constexpr u32 kMask = 1;

}  // namespace

// The mode word and the object's flags choose between a broad route through the script layer's
// registry routines and a narrow one to the single entry of the object's group.
void PostRegistryMessage(Guest& g, u32 object, u32 message, u32 excluded) {
  const u32 mode = g.Read<u32>(guest::core::title::kNetModeWord);
  const bool wide = (mode & 0x8) != 0 || (g.Read<u32>(object + kObjectFlags) & kWideObject) != 0 || (mode & 0x2) != 0;
  if (wide) {
    // Mode 0x3 takes the global entry call, 0x9 sends nothing, and 0x7 skips this block for the
    // registered lookup because bit 0x4 is set. The excluded id reaches only the lookup.
    if ((mode & 0x1) != 0 && (mode & 0x4) == 0) {
      if ((mode & 0x2) != 0) g.Call(guest::script::routine::PackMessageForGlobalEntry, kChannel, message, kMask);
      return;
    }
    g.Call(guest::script::routine::LookupRegisteredAndCall, kChannel, message, kMask, excluded);
    return;
  }
  // The group byte is signed and counts from one: group 3 asks for index 2, while zero or a
  // negative value means no recipient.
  const s8 group = static_cast<s8>(g.Read<u8>(object + kObjectGroup));
  if (group <= 0) return;
  const u32 table = app_services::CurrentNetSession(g);
  if (table == 0) return;
  GuestFrame frame(g, 16);
  // Cleared first so that the id read below is 0, not leftover frame bytes, if the call stores
  // nothing.
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::app::routine::GetByIndex, frame.Locals(), table, static_cast<s32>(group) - 1);
  const u32 id = g.Read<u32>(frame.Locals());
  const u32 entry = g.Call(guest::app::routine::Lookup, id);
  if (entry == 0 || id == excluded) return;
  g.Call(guest::app::routine::PackMessage, entry, kChannel, message, kMask, 0u);
}

}  // namespace corvale::guest::script

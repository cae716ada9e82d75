// The save manager singleton and its construction on a worker thread, the
// save-message hold, the two requests of the session side (newest-save scan
// and delete) and the session's save-record helpers.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "guest/core/memory.h"
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/save/save.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {

namespace {

// Builds the one save manager on first use and puts save work in front of its worker thread. The
// two request functions follow one path: get the manager, give up unless its request code is 0,
// fill the request fields, then hand over, which stores the code and wakes the worker. That code
// word is the gate for the shared fields, so nothing in the manager may be written for a request
// before the test or after the hand-over. The other functions work on the session: they take in
// loaded name records, answer questions about its records, and set its identity keys and number.
constexpr u32 kWorkerProcessor = 0;
constexpr u32 kWorkerPriority = 1;
// Eight characters and the terminator.
constexpr u32 kNameTextSize = 9;

// First calls from several threads construct the manager once.
std::mutex instance_lock;

}  // namespace

// The worker-thread constructor runs first and the manager's own vtable is stored over the word at
// +0 afterwards, so the order of these two steps matters. The data buffer and the name texts are
// not cleared here, so their bytes mean nothing until a request has filled them.
u32 ConstructSaveManager(Guest& g, u32 manager) {
  g.Call(guest::core::routine::WorkerThreadConstruct, manager, kWorkerProcessor, kWorkerPriority, 0u, 0u, 0u);
  g.Write<u32>(manager, guest::script::title::kManagerVtable);
  // Both name words point at the empty text instead of holding 0, so the descriptor has two text
  // addresses even before the first request.
  g.Write<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, root), guest::core::title::kEmptyText);
  g.Write<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, file), guest::core::title::kEmptyText);
  g.Write<u8>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, create), 0);
  // Code 0 is the idle state: the request functions go on only when they read 0 here.
  g.Write<u32>(manager + offsetof(SaveManager, code), 0);
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), 0);
  // These two bytes are request::kWriteFlag and request::kPrecheck, so the content precheck starts
  // switched on.
  g.Write<u8>(manager + 426740, 1);
  g.Write<u8>(manager + 426741, 1);
  g.Write<s32>(manager + offsetof(SaveManager, slot_index), 0);
  // The words cover 426748 to 426759, so the last two also clear the 8 bytes at request::kKey,
  // which share their place with the header values.
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(manager + offsetof(SaveManager, header_values) + 4 * i, 0);
  // From here on the parked request is emptied: its two state bytes, its slot, three bytes of
  // which the last is kParkedFlag, then the length and the two words from kParkedKey on.
  g.Write<u8>(manager + 852744, 0);
  g.Write<u8>(manager + 852745, 0);
  g.Write<u32>(manager + 852748, 0);
  for (u32 i = 0; i < 3; ++i) g.Write<u8>(manager + 852752 + i, 0);
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(manager + 852756 + 4 * i, 0);
  return manager;
}
GUEST_FUNCTION(0x82171658, ConstructSaveManager);

// The lock is held through the whole construction, so a second thread waits and then gets a
// finished manager. It is not a recursive lock: nothing that the constructor runs on this thread
// may ask for the instance again.
u32 SaveManagerInstance(Guest& g) {
  std::lock_guard hold(instance_lock);
  const u32 guard = g.Read<u32>(guest::script::title::kManagerGuard);
  if ((guard & 1) == 0) {
    // Only bit 0 says that the manager is constructed; the other bits of the guard word are kept.
    g.Write<u32>(guest::script::title::kManagerGuard, guard | 1);
    g.Call(guest::script::routine::ConstructSaveManager, guest::script::title::kManager);
    // Registered inside the guarded branch, so the exit routine is added once, with the
    // construction.
    g.Call(guest::console::routine::AtExit, AddressOf(guest::script::routine::SaveManagerExit));
  }
  return guest::script::title::kManager;
}
GUEST_FUNCTION(0x82171778, SaveManagerInstance);

// The manager's destruction at exit: its worker thread stops.
void SaveManagerExit(Guest& g) { g.Call(guest::core::routine::WorkerThreadDestroy, guest::script::title::kManager); }
GUEST_FUNCTION(0x823B3820, SaveManagerExit);

// (hold record {f64 minimum seconds, u64 start reading}): yields until the
// counter says the minimum has passed. A NaN minimum returns at once.
void SaveMessageHold(Guest& g, u32 record) {
  GuestFrame frame(g, 16);
  const u32 now = frame.Locals();
  for (;;) {
    g.Call(guest::console::routine::QueryPerformanceCounter, now);
    // The difference is taken unsigned and then read as signed, so a reading behind the start
    // gives negative time: start 1000 and now 900 give -100, not a huge wait already passed.
    const s64 elapsed = static_cast<s64>(g.Read<u64>(now) - g.Read<u64>(record + 8));
    const double seconds = static_cast<double>(elapsed) * g.Read<double>(guest::core::title::kTickPeriod);
    // Time equal to the minimum is enough: with 2.0 against 2.0 the test 2.0 > 2.0 fails and the
    // hold ends. Written as a negated "greater", it also ends on NaN, where "less or equal" would
    // loop forever.
    if (!(g.Read<double>(record) > seconds)) return;
    g.Call(guest::core::routine::YieldAtLowPriority);
  }
}
GUEST_FUNCTION(0x821672B0, SaveMessageHold);

// The flag byte and the thirteen words +4 .. +52; the padding stays.
void ClearRecordWords(Guest& g, u32 record) {
  g.Write<u8>(record, 0);
  // The last word ends at byte 56, which is kSaveRecordSize, so only bytes 1 to 3 of a record are
  // left out.
  for (u32 offset = 4; offset <= 52; offset += 4) g.Write<u32>(record + offset, 0);
}
GUEST_FUNCTION(0x821711C0, ClearRecordWords);

// The selection and the save records are reset before the two platform tests. When one of those
// tests stops the request, the session is therefore left with no selection and blank records
// although no scan was started.
void RequestNewestSaveScan(Guest& g, u32 session) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  if (LoadCode(g, manager) != 0) return;
  g.Write<s32>(session + offsetof(SaveSession, selected), -1);
  const u32 records = g.Read<u32>(session + offsetof(SaveSession, save_records));
  GuestFrame frame(g, kSaveRecordSize);
  const u32 cleared = frame.Locals();
  for (u32 i = 0; i < core::CountedArrayCount(g, records); ++i) {
    g.Call(guest::script::routine::ClearRecordWords, cleared);
    std::memcpy(g.Host(records + i * kSaveRecordSize), g.Host(cleared), kSaveRecordSize);
  }
  if (g.Call(guest::platform::routine::GetPlatformFlagByte) == 0) return;
  if (g.Read<u32>(guest::core::title::kPlatformBusyWord) != 0) return;
  // The scan value must be in place before the hand-over, because the worker may read it as soon
  // as the code is stored.
  g.Write<u32>(manager + offsetof(SaveManager, owner_index), g.Read<u32>(session + offsetof(SaveSession, scan_value)));
  HandOver(g, manager, 7);
}
GUEST_FUNCTION(0x82176430, RequestNewestSaveScan);

// The descriptor's bytes +8 .. +31 are cleared: only the two name words and
// the flag are the request's own.
void RequestSaveDelete(Guest& g, u32 session, s32 index, u8 flag) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  if (LoadCode(g, manager) != 0) return;
  const u32 records = g.Read<u32>(session + offsetof(SaveSession, name_records));
  // The sign is tested before the cast, so -1, which the save op passes for an absent parameter,
  // is dropped quietly, as is an index equal to the count.
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, records)) return;
  // The text begins after the record's flag byte: index 2 gives 2 * 24 + 1 = 49 bytes into the
  // array.
  const u32 name = records + static_cast<u32>(index) * kNameRecordSize + 1;
  const u32 desc = manager + offsetof(SaveManager, descriptor);
  std::memset(g.Host(desc), 0, kDescriptorSize);
  // The descriptor holds the address of the name, not a copy, so the record must stay unchanged
  // while the request is under way.
  g.Write<u32>(desc + offsetof(ContentDescriptor, root), name);
  g.Write<u32>(desc + offsetof(ContentDescriptor, file), name);
  g.Write<u8>(desc + offsetof(ContentDescriptor, create), flag);
  HandOver(g, manager, 3);
}
GUEST_FUNCTION(0x82176DC0, RequestSaveDelete);

// The loaded count comes from a save file: at most the session's array is
// filled, and the count stored is the count copied.
void ApplyLoadedNameRecords(Guest& g, u32 session) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  const u32 records = g.Read<u32>(session + offsetof(SaveSession, name_records));
  const u32 room = core::CountedArrayCount(g, records);
  // The count is read as unsigned, so a negative one turns into a huge number and is cut down by
  // the other limits. With 20 loaded and room for 16 the result is 16; the buffer itself holds at
  // most 425984 / 24 = 17749 whole records.
  const u32 loaded = std::min({g.Read<u32>(manager + offsetof(SaveManager, slot_index)), room, kDataBufferSize / kNameRecordSize});
  g.Write<u32>(session + offsetof(SaveSession, name_count), loaded);
  if (loaded != 0) std::memcpy(g.Host(records), g.Host(manager + offsetof(SaveManager, data_buffer)), loaded * kNameRecordSize);
  // Listeners are told only after the count and the records are stored, so they can read the new
  // state. One general broadcast goes first, then one for each record, numbered from 1.
  g.Call(guest::core::routine::RingBroadcastSlot20, session + offsetof(SaveSession, listener_ring));
  for (u32 i = 0; i < loaded; ++i) {
    g.Call(guest::core::routine::RingBroadcastSlot18, session + offsetof(SaveSession, listener_ring), i < room ? i + 1 : 0u);
  }
}
GUEST_FUNCTION(0x82176D18, ApplyLoadedNameRecords);

// A record is used when its flag byte is set or when its key at +4 is found in the current
// session's table. The lookup runs only for records whose flag is 0.
u32 CountUsedSaveRecords(Guest& g, u32 object) {
  const u32 records = g.Read<u32>(object + offsetof(SaveSession, save_records));
  u32 used = 0;
  for (u32 i = 0; i < core::CountedArrayCount(g, records); ++i) {
    const u32 record = records + i * kSaveRecordSize;
    if (g.Read<u8>(record) != 0 ||
        g.Call(guest::script::routine::FindTableIndexByKey, g.Read<u32>(guest::core::title::kCurrentSession), record + 4) >= 0) {
      ++used;
    }
  }
  return used;
}
GUEST_FUNCTION(0x82176748, CountUsedSaveRecords);

// An element without a record gives 0, the same as a record whose flag is 0, so callers can't tell
// the two apart.
u8 GetNameRecordFlag(Guest& g, u32 session, u32 element) {
  const s32 i = g.Call(guest::script::routine::FindContentEntry, session, element);
  return i < 0 ? 0 : g.Read<u8>(g.Read<u32>(session + offsetof(SaveSession, name_records)) + static_cast<u32>(i) * kNameRecordSize);
}
GUEST_FUNCTION(0x82176F60, GetNameRecordFlag);

// The value is the last word of the 24-byte record, at +20. The output is written in both cases,
// with 0 for an element that has no record.
void GetNameRecordValue(Guest& g, u32 out, u32 session, u32 element) {
  const s32 i = g.Call(guest::script::routine::FindContentEntry, session, element);
  g.Write<u32>(out, i < 0 ? 0
                          : g.Read<u32>(g.Read<u32>(session + offsetof(SaveSession, name_records)) +
                                        static_cast<u32>(i) * kNameRecordSize + 20));
}
GUEST_FUNCTION(0x82177020, GetNameRecordValue);

u32 ProbeSaveContentByName(Guest& g, u32 session, u32 element) {
  GuestFrame frame(g, 16);
  const u32 text = frame.Locals();
  // Starting with an empty text leaves a valid string should the describe call write nothing.
  g.Write<u8>(text, 0);
  g.Call(guest::script::routine::DescribeToString, element, text, kNameTextSize);
  // Byte 8 is forced to 0, so at most eight characters of the name reach the query.
  g.Write<u8>(text + kNameTextSize - 1, 0);
  const u32 main_size = MainSize(g);
  const u32 slots = core::CountedArrayCount(g, g.Read<u32>(session + offsetof(SaveSession, save_records)));
  const u32 slot_size = g.Call(guest::script::routine::GetSnapshotCapacity, session);
  return g.Call(guest::platform::routine::SaveContentQuerySpaceNeeded, text, guest::script::title::kSlotFileFormat, main_size, slots, slot_size);
}
GUEST_FUNCTION(0x82175FF8, ProbeSaveContentByName);

namespace {

// Both arguments are addresses of 8-byte keys. Key A fills the first two identity words and key B
// the last two.
void CopyKeys(Guest& g, u32 session, u32 key_a, u32 key_b) {
  g.Write<u64>(session + offsetof(SaveSession, identity_keys), g.Read<u64>(key_a));
  g.Write<u64>(session + offsetof(SaveSession, identity_keys) + 8, g.Read<u64>(key_b));
}

// Setting bit 0 keeps the number from being 0, which SetSessionIdentity takes as "no number
// given": a random 8 becomes 9.
u32 OddRandom(Guest& g) { return g.Call(guest::core::routine::RandomInt) | 1; }

}  // namespace

// A pair address of 0 clears the global pair instead of being read, and a number of 0 is replaced
// by a random odd one.
void SetSessionIdentity(Guest& g, u32 session, u32 key_a, u32 key_b, u32 pair, u32 number) {
  CopyKeys(g, session, key_a, key_b);
  g.Write<u64>(guest::core::title::kIdentityPair, pair == 0 ? 0 : g.Read<u64>(pair));
  g.Write<u64>(guest::core::title::kIdentityPair + 8, pair == 0 ? 0 : g.Read<u64>(pair + 8));
  g.Write<u32>(session + offsetof(SaveSession, identity_number), number != 0 ? number : OddRandom(g));
}
GUEST_FUNCTION(0x821753B8, SetSessionIdentity);

// Unlike SetSessionIdentity, this clears the pair every time, stores two plain words in its own
// global place and draws a fresh number without asking the caller.
void ResetSessionIdentity(Guest& g, u32 session, u32 key_a, u32 key_b, u32 first, u32 second) {
  CopyKeys(g, session, key_a, key_b);
  g.Write<u64>(guest::core::title::kIdentityPair, 0);
  g.Write<u64>(guest::core::title::kIdentityPair + 8, 0);
  g.Write<u32>(guest::core::title::kIdentityWords, first);
  g.Write<u32>(guest::core::title::kIdentityWords + 4, second);
  g.Write<u32>(session + offsetof(SaveSession, identity_number), OddRandom(g));
}
GUEST_FUNCTION(0x82175470, ResetSessionIdentity);

}  // namespace corvale::guest::script::save

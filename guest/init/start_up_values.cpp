// The start-up values, cleared tables, rings, locks and exit-only
// registrations.
#include "guest/init/start_up_values.h"

#include <bit>
#include <cstring>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/console/platform.h"
#include "guest/console/routines.h"
#include "guest/platform/env_slots.h"
#include "guest/platform/routines.h"
#include "guest/core/memory.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/math/routines.h"
#include "guest/init/global_objects.h"
#include "guest/init/routines.h"
#include "guest/init/tick_base.h"

namespace corvale::guest::init {

namespace {

// A function-local static, so the initialisers here and StartUpValueAddresses share one set of
// addresses. All of them are 0 until TakeValueStorage has succeeded.
StartUpValues& Values() {
  static StartUpValues values;
  return values;
}


// Takes the block and lays the values out in it.
bool TakeValueStorage(Guest& g) {
  // Cleared before the block is asked for, so a failed request leaves each address 0 and not a
  // value from an earlier run.
  StartUpValues& v = Values();
  v = {};
  // The layout is made in two passes. The Take calls first hand out offsets into o, and the
  // block's address is added to them once the block exists.
  StartUpLayout l;
  StartUpValues o;
  // Fourteen values of four bytes each. started_on_startup_thread is only a byte but takes a whole
  // word too.
  for (u32* word : {&o.frame_ticks_a, &o.four_frame_ticks_a, &o.four_frame_ticks_b, &o.inverse_five_frames_a,
                    &o.inverse_five_frames_b, &o.quarter_second_ticks, &o.sixteenth_second_ticks, &o.half_second_ticks_a,
                    &o.half_second_ticks_b, &o.fifteenth_second_ticks, &o.four_tenths_second_ticks, &o.ten_second_ticks,
                    &o.startup_thread_id, &o.started_on_startup_thread}) {
    *word = l.Take(4);
  }
  o.axis_matrix = l.Take(64);
  o.title_text_a = l.Take(kTitleTextSize);
  o.title_text_b = l.Take(kTitleTextSize);
  o.title_sources = l.Take(2 * 64);
  o.cleared_entry_table = l.Take(16 * 64);
  o.polymorphic_table = l.Take(kPolymorphicEntries * 20);
  o.word_pair_table_2 = l.Take(2 * 8);
  o.word_pair_table_100 = l.Take(100 * 20);
  o.marker_pair_table = l.Take(8 * 8);
  o.standalone_lock = l.Take(core::kCriticalSectionSize);
  o.hook_records = l.Take(kHookRecordCount * kHookRecordSize);
  o.notification_lists = l.Take(kNotificationListCount * kNotificationListSize);
  o.dynamic_buffer = l.Take(12);
  // The block is requested only after the last Take, because l.offset then holds the full size. A
  // new value has to be taken above this line.
  const u32 block = TakeStartUpBlock(g, l.offset);
  if (block == 0) return false;
  // At this point the members are still offsets from the start of the block. The block's own
  // address is set apart because it must not be shifted by the loop below.
  v = o;
  v.block = block;
  // The list has to name every member but block. One that is taken above but left out here would
  // stay a small offset, and its writes would land at that low guest address instead of in the
  // block.
  for (u32* word : {&v.frame_ticks_a, &v.four_frame_ticks_a, &v.four_frame_ticks_b, &v.inverse_five_frames_a,
                    &v.inverse_five_frames_b, &v.quarter_second_ticks, &v.sixteenth_second_ticks, &v.half_second_ticks_a,
                    &v.half_second_ticks_b, &v.fifteenth_second_ticks, &v.four_tenths_second_ticks, &v.ten_second_ticks,
                    &v.startup_thread_id, &v.started_on_startup_thread, &v.axis_matrix, &v.title_text_a, &v.title_text_b, &v.title_sources,
                    &v.cleared_entry_table, &v.polymorphic_table,
                    &v.word_pair_table_2, &v.word_pair_table_100, &v.marker_pair_table,
                    &v.standalone_lock, &v.hook_records, &v.notification_lists, &v.dynamic_buffer}) {
    *word += block;
  }
  return true;
}

// Products and sums of 32-bit signed values, wrapping as the title's do.
s32 Wrap(u32 value) { return std::bit_cast<s32>(value); }
// The product is formed unsigned because signed overflow is undefined in C++. For example
// 600000000 times 4 is 2400000000, which comes back as -1894967296.
s32 Times(s32 a, u32 b) { return Wrap(std::bit_cast<u32>(a) * b); }
s32 Plus(s32 a, s32 b) { return Wrap(std::bit_cast<u32>(a) + std::bit_cast<u32>(b)); }

// Reads the tick rate from its title word and spreads the computed durations over their places.
// The word has to hold the rate before this runs, since nothing recomputes the durations later in
// InitStartUpValues.
void InitDurations(Guest& g) {
  const StartUpValues& v = Values();
  const TickDurations d = ComputeTickDurations(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  // The ticks per frame is the one duration with a known place in the title image, so it is
  // written there as well as to its copy in the block.
  g.Write<s32>(guest::core::title::kTicksPerFrame, d.frame);
  g.Write<s32>(v.frame_ticks_a, d.frame);
  g.Write<s32>(v.four_frame_ticks_a, d.four_frames);
  g.Write<s32>(v.four_frame_ticks_b, d.four_frames);
  // The two inverses are stored as floats, unlike the tick counts around them, so a reader must
  // use the matching type.
  g.Write<float>(v.inverse_five_frames_a, d.inverse_five_frames);
  g.Write<float>(v.inverse_five_frames_b, d.inverse_five_frames);
  g.Write<s32>(v.quarter_second_ticks, d.quarter);
  g.Write<s32>(v.sixteenth_second_ticks, d.sixteenth);
  g.Write<s32>(v.half_second_ticks_a, d.half);
  g.Write<s32>(v.half_second_ticks_b, d.half);
  g.Write<s32>(v.fifteenth_second_ticks, d.fifteenth);
  g.Write<s32>(v.four_tenths_second_ticks, d.four_tenths);
  g.Write<s32>(v.ten_second_ticks, d.ten_seconds);
}

// Writes four rows of four floats, 16 bytes apart. Taken with row vectors, the upper three rows
// turn (x, y, z) into (x, z, -y): (1, 2, 3) becomes (1, 3, -2). The fourth row is zero. Row 2,
// column 1, at byte 36, holds the 1 that moves z into the second place.
void InitAxisMatrix(Guest& g) {
  const float k1 = kInverseScale, k2 = kMatrixZero, k3 = kMatrixMinusOne;
  const float rows[4][3] = {{k1, k2, k2}, {k2, k2, k3}, {k2, k1, k2}, {k2, k2, k2}};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 3; ++c) g.Write<float>(Values().axis_matrix + 16 * r + 4 * c, rows[r][c]);
    // Left unset by the title; given a defined value here.
    g.Write<float>(Values().axis_matrix + 16 * r + 12, 0.0f);
  }
}

// Fills the two 32-byte text fields through the title's own bounded copy, and registers an exit
// entry for each field right after it is filled.
void InitTitleTexts(Guest& g) {
  // The title's two texts are not known here: these stand for them.
  GUEST_LOG_ONCE(kWarning, "corvale: the start-up's two title texts are a least form; texts of our own stand in");
  // Both texts fit their field with the terminator: the longer one has 21 characters against a
  // size of 32. Each must also fit its 64-byte source slot.
  static constexpr std::string_view kTexts[2] = {"corvale", "corvale (second text)"};
  const u32 fields[2] = {Values().title_text_a, Values().title_text_b};
  for (u32 k = 0; k < 2; ++k) {
    // StrCopyBounded works on guest addresses, so the host text is first put into guest memory.
    // Text k has its source slot 64 * k bytes into title_sources.
    const u32 source = PutText(g, Values().title_sources + 64 * k, kTexts[k]);
    g.Call(guest::core::routine::StrCopyBounded, fields[k], source, static_cast<s32>(kTitleTextSize));
    RegisterExit(g, k == 0 ? "TitleTextA" : "TitleTextB", NothingAtExit, fields[k]);
  }
}

GUEST_HOST_LEAST_FORM(InitTitleTexts, "asked for by the static initialisers' text fields TitleTextA and TitleTextB (guest/init); the static initialisers say each is copied from a title text by a bounded copy, but give neither text's address nor the fields' places; searched their own descriptions by name, by the two 32-character fields and their exit registrations, and the descriptions of their readers (the platform front end and the effect definitions, which choose one of the two by a flag byte of their record), and compared the title texts the other initialisers copy (whose addresses they give) and the two title texts that the words 0x82410C90 and 0x8241109C name, which the script model's selected-text copy 0x8216A2E8 picks by an element's word and widens straight from the text (the second from its thirteenth character) into its caller's buffer, filling no 32-character field: none is named for these fields");

// Clears the last three words of each 24-byte entry and leaves the first three as they are. For
// entry 1 those are the words at bytes 36, 40 and 44 from the start of the table.
void ClearSlotEntries(Guest& g, u32 first, u32 count) {
  for (u32 e = 0; e < count; ++e) {
    for (u32 w = 3; w < 6; ++w) g.Write<u32>(first + 24 * e + 4 * w, 0);
  }
}

// Sets the tables in the title image and those in the block. Only the listed fields are written;
// the other bytes of an entry keep what they held, so a whole-table fill would not be the same.
void InitClearedTables(Guest& g) {
  const StartUpValues& v = Values();
  // Entries lie 32 bytes apart but only their first 16 bytes are written, as -1, 0, 0, -1. Entry 2
  // starts at byte 64.
  for (u32 e = 0; e < 8; ++e) {
    const s32 words[4] = {-1, 0, 0, -1};
    for (u32 w = 0; w < 4; ++w) g.Write<s32>(kWordQuadTable + kWordQuadEntrySize * e + 4 * w, words[w]);
  }
  // After the 107 entries, which end at byte 2568, comes a tail of two words. Only the second, at
  // byte 2572, is cleared.
  for (const u32 container : {kSlotContainerC, kSlotContainerD}) {
    ClearSlotEntries(g, container, kSlotContainerCEntries);
    g.Write<u32>(container + kSlotContainerCEntries * 24 + 4, 0);
  }
  // The tail's words are counted from 1 here, hence the word - 1. The entries end at byte 120, so
  // words 5, 10, 15 and 16 lie at bytes 136, 156, 176 and 180.
  for (const u32 list : {kSlotListE, kSlotListF}) {
    ClearSlotEntries(g, list, kSlotListEEntries);
    for (const u32 word : {5u, 10u, 15u, 16u}) g.Write<u32>(list + kSlotListEEntries * 24 + 4 * (word - 1), 0);
  }
  // One word of each sixteen-word entry: its first.
  for (u32 e = 0; e < 16; ++e) g.Write<u32>(v.cleared_entry_table + 64 * e, 0);
  // Word 1 of each 44-byte entry, at byte 4, is skipped on purpose by the loop's start at 2. The
  // other ten words are cleared.
  for (u32 e = 0; e < 10; ++e) {
    const u32 entry = kRecordTable10 + kRecordTable10EntrySize * e;
    g.Write<u32>(entry, 0);
    for (u32 w = 2; w < 11; ++w) g.Write<u32>(entry + 4 * w, 0);
  }
  // Each 20-byte entry gets the root vtable in its first word and zeros in the other four, so
  // these entries are fully written.
  for (u32 e = 0; e < kPolymorphicEntries; ++e) {
    const u32 entry = v.polymorphic_table + 20 * e;
    g.Write<u32>(entry, guest::core::title::kRootVtable);
    for (u32 w = 1; w < 5; ++w) g.Write<u32>(entry + 4 * w, 0);
  }
  // Each record is 788 bytes long, but only the byte at 0, the six words at bytes 4 to 27 and the
  // byte at 29 are cleared. Bytes 1 to 3, byte 28 and all from byte 30 on are left alone.
  for (u32 e = 0; e < kByteFlagRecords; ++e) {
    const u32 entry = kByteFlagRecordTable + kByteFlagRecordSize * e;
    g.Write<u8>(entry, 0);
    for (u32 w = 1; w <= 6; ++w) g.Write<u32>(entry + 4 * w, 0);
    g.Write<u8>(entry + 29, 0);
  }
  // Two pairs of words lie side by side, so the table is cleared as four words in a row.
  for (u32 w = 0; w < 4; ++w) g.Write<u32>(v.word_pair_table_2 + 4 * w, 0);
  // Here the pairs lie 20 bytes apart, and the last 12 bytes of each entry are not written.
  for (u32 e = 0; e < 100; ++e) {
    g.Write<u32>(v.word_pair_table_100 + 20 * e, 0);
    g.Write<u32>(v.word_pair_table_100 + 20 * e + 4, 0);
  }
  // The first word of each pair starts at -1, not 0, so these eight entries cannot be cleared
  // together with the zeroed tables.
  for (u32 e = 0; e < 8; ++e) {
    g.Write<s32>(v.marker_pair_table + 8 * e, -1);
    g.Write<u32>(v.marker_pair_table + 8 * e + 4, 0);
  }
}

void InitLock(Guest& g, u32 lock) { g.Call(guest::platform::routine::RtlInitializeCriticalSection, lock); }

// Initialises the locks in a fixed order. Each lock or lock table is followed by its own exit
// registration, so the order here is also the order of the exit entries.
void InitLocks(Guest& g) {
  InitEffectRuntimeLock(g);
  InitLock(g, guest::objects::title::kSerialLock);
  RegisterExit(g, "SerialNumberLock", NothingAtExit, guest::objects::title::kSerialLock);
  // Eight critical sections lie one after another, and the one registration below stands for the
  // whole table, not for each section.
  for (u32 k = 0; k < 8; ++k) InitLock(g, guest::core::title::kStripeSections + core::kCriticalSectionSize * k);
  RegisterExit(g, "StripedLockTable", NothingAtExit, guest::core::title::kStripeSections);
  // The owner slots: owner 0, stamp 0, the ready weight K2, the work word
  // 0, the lock, then the state word before the lock cleared while holding it.
  for (u32 k = 0; k < kOwnerSlots; ++k) {
    // The lock is part of the record, so its guest address is the record's address plus the
    // field's offset. The platform routines need that guest address, not a host reference.
    const u32 entry = kOwnerSlotTable + u32{sizeof(platform::EnvSlotRecord)} * k;
    const u32 lock = entry + u32{offsetof(platform::EnvSlotRecord, lock)};
    platform::EnvSlotRecord& r = g.At(Ptr<platform::EnvSlotRecord>(entry));
    r.owner = 0;
    r.stamp = 0;
    r.ready_weight = kMatrixZero;
    r.work = 0;
    // The critical section has to be initialised before the next call can enter it. Enter and
    // leave are paired within one turn of the loop, so no slot's lock is still held when the next
    // slot is set up.
    InitLock(g, lock);
    g.Call(guest::platform::routine::RtlEnterCriticalSection, lock);
    g.At(Ptr<platform::EnvSlotRecord>(entry)).state = 0;
    g.Call(guest::platform::routine::RtlLeaveCriticalSection, lock);
  }
  RegisterExit(g, "OwnerSlotTable", NothingAtExit, kOwnerSlotTable);
  InitLock(g, Values().standalone_lock);
  RegisterExit(g, "StandaloneLock", NothingAtExit, Values().standalone_lock);
}

// Gives RingUnlink the form RegisterExit takes: one call for one record, with the record's address
// as the argument.
void UnlinkHookRecord(Guest& g, u32 record) { g.Call(guest::math::routine::RingUnlink, record); }

// Links the thirteen records and registers an unlink for each. Exit routines run last first, so
// the records leave the ring in the reverse of the order in which they joined it.
void InitHookRing(Guest& g) {
  for (u32 k = 0; k < kHookRecordCount; ++k) {
    const u32 record = Values().hook_records + kHookRecordSize * k;
    // The links are inside the record, next at byte 12 and previous at byte 16, and the template
    // argument tells the ring code so. Inserting at the tail keeps the records in index order.
    core::RingInsertTail(g, guest::core::title::kCallbackRingHead, record, core::OffsetLinks<kHookNext, kHookPrevious>{});
    RegisterExit(g, "HookRecord", UnlinkHookRecord, record);
  }
}

// Every node freed from the first, then the list's three words cleared.
void ClearNotificationList(Guest& g, u32 list) {
  // An empty list has a first word of 0 and skips the loop.
  for (u32 node = g.Read<u32>(list); node != 0;) {
    // The next node has to be read before the free, because the node's memory must not be touched
    // afterwards.
    const u32 next = g.Read<u32>(node + 8);
    g.Call(guest::core::routine::FreeToOwningHeap, node);
    node = next;
  }
  // Clearing the first node, last node and count leaves an empty list, so no word still points to
  // a freed node and a second run would free nothing.
  for (u32 w = 0; w < 3; ++w) g.Write<u32>(list + 4 * w, 0);
}

// A buffer whose first word is 0 owns no block, and nothing is freed. The three words are cleared
// in both cases, so running this twice does not free the block twice.
void FreeDynamicBuffer(Guest& g, u32 buffer) {
  if (const u32 block = g.Read<u32>(buffer)) g.Call(guest::core::routine::FreeToOwningHeap, block);
  for (u32 w = 0; w < 3; ++w) g.Write<u32>(buffer + 4 * w, 0);
}

// Builds nothing; it only registers exit routines. Table A's routine is registered before table
// B's, so at exit B is destroyed first.
void InitExitOnly(Guest& g) {
  for (u32 k = 0; k < kNotificationListCount; ++k) {
    RegisterExit(g, "NotificationList", ClearNotificationList, Values().notification_lists + kNotificationListSize * k);
  }
  g.Call(guest::init::routine::RegisterNavMeshAExit);
  g.Call(guest::init::routine::RegisterNavMeshBExit);
  RegisterExit(g, "DynamicBufferA", FreeDynamicBuffer, Values().dynamic_buffer);
  // The two equal entries are both needed: the exit registrations are counted by the tests, and
  // dropping one would change the count and the order.
  RegisterExit(g, "Nothing", NothingAtExit, 0);
  RegisterExit(g, "Nothing", NothingAtExit, 0);
}

// The start-up thread test's first call records the calling thread (so it
// answers 1 here unless something asked before); then the thread's identity.
void InitStartupThread(Guest& g) {
  // This has to run on the start-up thread, as the answer depends on the calling thread. Only one
  // byte of the value's four is written, so it must be read back as a byte.
  g.Write<u8>(Values().started_on_startup_thread, g.Call(guest::core::routine::IsMainThread) ? 1 : 0);
  g.Write<u32>(Values().startup_thread_id, g.Call(guest::console::routine::GetCurrentThreadId));
}

}  // namespace

GUEST_HOST_LEAST_FORM(StartUpValueStorage, "the title image's places of the durations (but the ticks per frame), the matrix, the texts and the texts they are copied from, the cleared tables ClearedEntryTable16, PolymorphicEntryTable, WordPairTable2, WordPairTable100 and MarkerPairTable8, the standalone lock, the hook records, the notification lists and the dynamic buffer are not known: they are set in a block of the platform's heap, which the title's own readers do not reach; searched the static initialisers' own descriptions by name and by each value's readers, and every description by each table's entry count, entry size and fields, and found and used the places of the ticks per frame, the control option records 0x8244FC88 and 0x824B6D58 (107 slot entries and a tail: the containers C and D), the pointer state records 0x824B8C88 and 0x824B8740 (5 slot entries and sixteen tail words: the lists E and F), the submix entries 0x824B79E0 (the ten eleven-word records), the zone slots 0x82451C80 (the eight eight-word entries), the render buffer slots 0x824523D0 (the 512 entries of 197 words) and the environment cube-map slots 0x824BA5C8 (the owner slots: owner, stamp, ready weight, work word and state from +64, the lock at +84); compared the threaded service's 100 request records of 20 bytes (a function-local object that its own constructor clears, not a start-up table): no description gives the others' places");
GUEST_HOST_LEAST_FORM(HookRecordHooks, "the hook records' hooks, their further word and the thirteen records' places come with the title image and are not known: the records are linked into the ring in the block of the platform's heap with no hook; searched the static initialisers' own descriptions by name and by the hook records' readers, the three walkers (the first hooks while the graphics device is created, the second when it is released, the third at each frame's end and from the effect runtime), and compared the exit and notification registrations that name their routines: the static initialisers say the hooks are the title image's data, and no description names a record's hook");
GUEST_HOST_LEAST_FORM(SortedObjectRing, "the eighteen ring objects' places and classes come with the title image and are not known: none is linked; searched the static initialisers' own descriptions by name and by the ring's reader (the platform front end's sorted-ring query, which sorts the ring by a key that a virtual method of each object answers, for the frame view record's set-up and the effect definitions), and compared the class registrations they run (which give getters, not ring members): the static initialisers say the classes are the title image's data, and no description names a ring object");

// Hands out the live record, not a copy. A caller can tell from block being 0 that the storage was
// never taken, and then no address in the record may be used.
const StartUpValues& StartUpValueAddresses() { return Values(); }

// Divisions cut toward zero. With t = 3000 a frame is 100 ticks, four frames 400, a quarter 750, a
// sixteenth 187 (from 187.5), a half 1500, a fifteenth 200, four tenths 1200 and ten seconds
// 30000; the inverse of five frames is 1 / 500, or 0.002.
TickDurations ComputeTickDurations(s32 t) {
  TickDurations d{};
  d.frame = t / 30;
  // Built from the frame that was already cut, not from t. With t = 100 the frame is 3 and this is
  // 12, where 4 * 100 / 30 would give 13.
  d.four_frames = Times(d.frame, 4);
  d.quarter = t / 4;
  d.sixteenth = t / 16;
  d.half = t / 2;
  // Here the product comes first and the cut second, so the order matters: t = 100 gives 200 / 30
  // = 6, while twice the cut frame of 3 happens to give 6 and for t = 45 the two differ, 3 against
  // 2.
  d.fifteenth = Times(t, 2) / 30;
  // The product wraps before the division. With t = 600000000 it is -1894967296, and the result is
  // -189496729.
  d.four_tenths = Times(t, 4) / 10;
  // The largest t that does not wrap here is 214748364, which makes this the first of the
  // durations to wrap as the rate grows.
  d.ten_seconds = Times(t, 10);
  // The sum as a 32-bit integer, through double to single precision; a zero
  // sum gives an infinite inverse, as the title computes.
  const float sum = static_cast<float>(static_cast<double>(Plus(d.frame, d.four_frames)));
  // Any t between -29 and 29 makes the frame 0 and so the sum 0, which is the infinite case.
  d.inverse_five_frames = kInverseScale / sum;
  return d;
}

// Kept apart from InitLocks because it is also bound to a guest address of its own. InitLocks
// calls it directly, so the lock's exit entry comes first among the locks.
void InitEffectRuntimeLock(Guest& g) {
  InitLock(g, guest::effects::title::kNavMeshLock);
  RegisterExit(g, "EffectRuntimeLock", NothingAtExit, guest::effects::title::kNavMeshLock);
}
GUEST_FUNCTION(0x823AB788, InitEffectRuntimeLock);

// The two triangle tables are never constructed (they start zeroed); their
// initialisers only register the exit routine that destroys each.
void RegisterNavMeshAExit(Guest& g) {
  // AtExit is given the guest address of the exit routine, because a host function pointer means
  // nothing to it.
  g.Call(guest::console::routine::AtExit, AddressOf(guest::init::routine::DestroyNavMeshAAtExit));
}
// The address has to agree with the one declared for this name in routines.h, since InitExitOnly
// reaches the function through that declaration.
GUEST_FUNCTION(0x823AB7C0, RegisterNavMeshAExit);

void RegisterNavMeshBExit(Guest& g) {
  g.Call(guest::console::routine::AtExit, AddressOf(guest::init::routine::DestroyNavMeshBAtExit));
}
GUEST_FUNCTION(0x823AB7D0, RegisterNavMeshBExit);

// Table A is the object at kHighlightDrawer in the input title data, although table B is found
// under its own name in the effects title data.
void DestroyNavMeshAAtExit(Guest& g) { g.Call(guest::effects::routine::NavMeshDestroy, guest::input::title::kHighlightDrawer); }
GUEST_FUNCTION(0x823B3810, DestroyNavMeshAAtExit);

void DestroyNavMeshBAtExit(Guest& g) { g.Call(guest::effects::routine::NavMeshDestroy, guest::effects::title::kNavMeshB); }
GUEST_FUNCTION(0x823B3800, DestroyNavMeshBAtExit);

// Runs the steps in the order their exit entries must have: texts, hook records, locks, then the
// exit-only ones. The storage must come first, because most steps write through the addresses it
// sets.
void InitStartUpValues(Guest& g) {
  // Without the block nothing below runs. That covers the values, tables and locks with known
  // title places too, and no exit routine is registered.
  if (!TakeValueStorage(g)) {
    GUEST_LOG_ONCE(kError, "corvale: no memory for the start-up values; they are not set");
    return;
  }
  core::InitBuildTimeNumber(g);
  // The argument 0 is a null pointer for the time's second copy, so the time comes back only as
  // the result. It is cut to 32 bits for the seed.
  g.Write<u32>(guest::core::title::kSeededSeed, static_cast<u32>(g.Call(guest::console::routine::Time, 0u)));
  InitStartupThread(g);
  // Has to stay ahead of InitDurations, which works from the tick rate.
  InitTickBase(g, guest::console::kPerformanceFrequency);
  InitDurations(g);
  InitAxisMatrix(g);
  InitTitleTexts(g);
  InitClearedTables(g);
  g.Call(guest::effects::routine::InitPairTestTable);
  InitHookRing(g);
  InitLocks(g);
  InitExitOnly(g);
}

}  // namespace corvale::guest::init

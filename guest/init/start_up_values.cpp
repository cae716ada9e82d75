// The start-up values, cleared tables, rings, locks and exit-only
// registrations.
#include "guest/init/start_up_values.h"

#include <bit>
#include <cstring>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/console/platform.h"
#include "guest/console/routines.h"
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

StartUpValues& Values() {
  static StartUpValues values;
  return values;
}


// Takes the block and lays the values out in it.
bool TakeValueStorage(Guest& g) {
  StartUpValues& v = Values();
  v = {};
  StartUpLayout l;
  StartUpValues o;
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
  o.word_quad_table = l.Take(8 * 32);
  o.slot_container_c = l.Take(kSlotContainerCSize);
  o.slot_container_d = l.Take(kSlotContainerCSize);
  o.slot_list_e = l.Take(kSlotListESize);
  o.slot_list_f = l.Take(kSlotListESize);
  o.cleared_entry_table = l.Take(16 * 64);
  o.record_table = l.Take(10 * 44);
  o.polymorphic_table = l.Take(kPolymorphicEntries * 20);
  o.byte_flag_table = l.Take(kByteFlagRecords * kByteFlagRecordSize);
  o.word_pair_table_2 = l.Take(2 * 8);
  o.word_pair_table_100 = l.Take(100 * 20);
  o.marker_pair_table = l.Take(8 * 8);
  o.owner_slot_table = l.Take(kOwnerSlots * kOwnerSlotSize);
  o.standalone_lock = l.Take(core::kCriticalSectionSize);
  o.hook_records = l.Take(kHookRecordCount * kHookRecordSize);
  o.notification_lists = l.Take(kNotificationListCount * kNotificationListSize);
  o.dynamic_buffer = l.Take(12);
  const u32 block = TakeStartUpBlock(g, l.offset);
  if (block == 0) return false;
  v = o;
  v.block = block;
  for (u32* word : {&v.frame_ticks_a, &v.four_frame_ticks_a, &v.four_frame_ticks_b, &v.inverse_five_frames_a,
                    &v.inverse_five_frames_b, &v.quarter_second_ticks, &v.sixteenth_second_ticks, &v.half_second_ticks_a,
                    &v.half_second_ticks_b, &v.fifteenth_second_ticks, &v.four_tenths_second_ticks, &v.ten_second_ticks,
                    &v.startup_thread_id, &v.started_on_startup_thread, &v.axis_matrix, &v.title_text_a, &v.title_text_b, &v.title_sources,
                    &v.word_quad_table, &v.slot_container_c, &v.slot_container_d, &v.slot_list_e, &v.slot_list_f,
                    &v.cleared_entry_table, &v.record_table, &v.polymorphic_table, &v.byte_flag_table,
                    &v.word_pair_table_2, &v.word_pair_table_100, &v.marker_pair_table, &v.owner_slot_table,
                    &v.standalone_lock, &v.hook_records, &v.notification_lists, &v.dynamic_buffer}) {
    *word += block;
  }
  return true;
}

// Products and sums of 32-bit signed values, wrapping as the title's do.
s32 Wrap(u32 value) { return std::bit_cast<s32>(value); }
s32 Times(s32 a, u32 b) { return Wrap(std::bit_cast<u32>(a) * b); }
s32 Plus(s32 a, s32 b) { return Wrap(std::bit_cast<u32>(a) + std::bit_cast<u32>(b)); }

void InitDurations(Guest& g) {
  const StartUpValues& v = Values();
  const TickDurations d = ComputeTickDurations(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  g.Write<s32>(guest::core::title::kTicksPerFrame, d.frame);
  g.Write<s32>(v.frame_ticks_a, d.frame);
  g.Write<s32>(v.four_frame_ticks_a, d.four_frames);
  g.Write<s32>(v.four_frame_ticks_b, d.four_frames);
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

void InitAxisMatrix(Guest& g) {
  const float k1 = kInverseScale, k2 = kMatrixZero, k3 = kMatrixMinusOne;
  const float rows[4][3] = {{k1, k2, k2}, {k2, k2, k3}, {k2, k1, k2}, {k2, k2, k2}};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 3; ++c) g.Write<float>(Values().axis_matrix + 16 * r + 4 * c, rows[r][c]);
    // Left unset by the title; given a defined value here.
    g.Write<float>(Values().axis_matrix + 16 * r + 12, 0.0f);
  }
}

void InitTitleTexts(Guest& g) {
  // The title's two texts are not known here: these stand for them.
  GUEST_LOG_ONCE(kWarning, "corvale: the start-up's two title texts are a least form; texts of our own stand in");
  static constexpr std::string_view kTexts[2] = {"corvale", "corvale (second text)"};
  const u32 fields[2] = {Values().title_text_a, Values().title_text_b};
  for (u32 k = 0; k < 2; ++k) {
    const u32 source = PutText(g, Values().title_sources + 64 * k, kTexts[k]);
    g.Call(guest::core::routine::StrCopyBounded, fields[k], source, static_cast<s32>(kTitleTextSize));
    RegisterExit(g, k == 0 ? "TitleTextA" : "TitleTextB", NothingAtExit, fields[k]);
  }
}

GUEST_HOST_LEAST_FORM(InitTitleTexts, "asked for by the static initialisers' text fields TitleTextA and TitleTextB (guest/init); the static initialisers say each is copied from a title text but give neither text's address; searched their own descriptions by name, by the two 32-character fields and their exit registrations, and compared the title texts the other initialisers copy (whose addresses they give): none is named for these fields");

void ClearSlotEntries(Guest& g, u32 first, u32 count) {
  for (u32 e = 0; e < count; ++e) {
    for (u32 w = 3; w < 6; ++w) g.Write<u32>(first + 24 * e + 4 * w, 0);
  }
}

void InitClearedTables(Guest& g) {
  const StartUpValues& v = Values();
  for (u32 e = 0; e < 8; ++e) {
    const s32 words[4] = {-1, 0, 0, -1};
    for (u32 w = 0; w < 4; ++w) g.Write<s32>(v.word_quad_table + 32 * e + 4 * w, words[w]);
  }
  for (const u32 container : {v.slot_container_c, v.slot_container_d}) {
    ClearSlotEntries(g, container, kSlotContainerCEntries);
    g.Write<u32>(container + kSlotContainerCEntries * 24 + 4, 0);
  }
  for (const u32 list : {v.slot_list_e, v.slot_list_f}) {
    ClearSlotEntries(g, list, kSlotListEEntries);
    for (const u32 word : {5u, 10u, 15u, 16u}) g.Write<u32>(list + kSlotListEEntries * 24 + 4 * (word - 1), 0);
  }
  // One word of each sixteen-word entry: its first.
  for (u32 e = 0; e < 16; ++e) g.Write<u32>(v.cleared_entry_table + 64 * e, 0);
  for (u32 e = 0; e < 10; ++e) {
    const u32 entry = v.record_table + 44 * e;
    g.Write<u32>(entry, 0);
    for (u32 w = 2; w < 11; ++w) g.Write<u32>(entry + 4 * w, 0);
  }
  for (u32 e = 0; e < kPolymorphicEntries; ++e) {
    const u32 entry = v.polymorphic_table + 20 * e;
    g.Write<u32>(entry, guest::core::title::kRootVtable);
    for (u32 w = 1; w < 5; ++w) g.Write<u32>(entry + 4 * w, 0);
  }
  for (u32 e = 0; e < kByteFlagRecords; ++e) {
    const u32 entry = v.byte_flag_table + kByteFlagRecordSize * e;
    g.Write<u8>(entry, 0);
    for (u32 w = 1; w <= 6; ++w) g.Write<u32>(entry + 4 * w, 0);
    g.Write<u8>(entry + 29, 0);
  }
  for (u32 w = 0; w < 4; ++w) g.Write<u32>(v.word_pair_table_2 + 4 * w, 0);
  for (u32 e = 0; e < 100; ++e) {
    g.Write<u32>(v.word_pair_table_100 + 20 * e, 0);
    g.Write<u32>(v.word_pair_table_100 + 20 * e + 4, 0);
  }
  for (u32 e = 0; e < 8; ++e) {
    g.Write<s32>(v.marker_pair_table + 8 * e, -1);
    g.Write<u32>(v.marker_pair_table + 8 * e + 4, 0);
  }
}

void InitLock(Guest& g, u32 lock) { g.Call(guest::platform::routine::RtlInitializeCriticalSection, lock); }

void InitLocks(Guest& g) {
  InitEffectRuntimeLock(g);
  InitLock(g, guest::objects::title::kSerialLock);
  RegisterExit(g, "SerialNumberLock", NothingAtExit, guest::objects::title::kSerialLock);
  for (u32 k = 0; k < 8; ++k) InitLock(g, guest::core::title::kStripeSections + core::kCriticalSectionSize * k);
  RegisterExit(g, "StripedLockTable", NothingAtExit, guest::core::title::kStripeSections);
  // The owner slots: owner 0, 0, K2, 0, the lock, then the word before the
  // lock cleared while holding it.
  for (u32 k = 0; k < kOwnerSlots; ++k) {
    const u32 entry = Values().owner_slot_table + kOwnerSlotSize * k;
    g.Write<u32>(entry, 0);
    g.Write<u32>(entry + 4, 0);
    g.Write<float>(entry + 8, kMatrixZero);
    g.Write<u32>(entry + 12, 0);
    InitLock(g, entry + kOwnerSlotLock);
    g.Call(guest::platform::routine::RtlEnterCriticalSection, entry + kOwnerSlotLock);
    g.Write<u32>(entry + kOwnerSlotLock - 4, 0);
    g.Call(guest::platform::routine::RtlLeaveCriticalSection, entry + kOwnerSlotLock);
  }
  RegisterExit(g, "OwnerSlotTable", NothingAtExit, Values().owner_slot_table);
  InitLock(g, Values().standalone_lock);
  RegisterExit(g, "StandaloneLock", NothingAtExit, Values().standalone_lock);
}

void UnlinkHookRecord(Guest& g, u32 record) { g.Call(guest::math::routine::RingUnlink, record); }

void InitHookRing(Guest& g) {
  for (u32 k = 0; k < kHookRecordCount; ++k) {
    const u32 record = Values().hook_records + kHookRecordSize * k;
    core::RingInsertTail(g, guest::core::title::kCallbackRingHead, record, core::OffsetLinks<kHookNext, kHookPrevious>{});
    RegisterExit(g, "HookRecord", UnlinkHookRecord, record);
  }
}

// Every node freed from the first, then the list's three words cleared.
void ClearNotificationList(Guest& g, u32 list) {
  for (u32 node = g.Read<u32>(list); node != 0;) {
    const u32 next = g.Read<u32>(node + 8);
    g.Call(guest::core::routine::FreeToOwningHeap, node);
    node = next;
  }
  for (u32 w = 0; w < 3; ++w) g.Write<u32>(list + 4 * w, 0);
}

void FreeDynamicBuffer(Guest& g, u32 buffer) {
  if (const u32 block = g.Read<u32>(buffer)) g.Call(guest::core::routine::FreeToOwningHeap, block);
  for (u32 w = 0; w < 3; ++w) g.Write<u32>(buffer + 4 * w, 0);
}

void InitExitOnly(Guest& g) {
  for (u32 k = 0; k < kNotificationListCount; ++k) {
    RegisterExit(g, "NotificationList", ClearNotificationList, Values().notification_lists + kNotificationListSize * k);
  }
  g.Call(guest::init::routine::RegisterNavMeshAExit);
  g.Call(guest::init::routine::RegisterNavMeshBExit);
  RegisterExit(g, "DynamicBufferA", FreeDynamicBuffer, Values().dynamic_buffer);
  RegisterExit(g, "Nothing", NothingAtExit, 0);
  RegisterExit(g, "Nothing", NothingAtExit, 0);
}

// The start-up thread test's first call records the calling thread (so it
// answers 1 here unless something asked before); then the thread's identity.
void InitStartupThread(Guest& g) {
  g.Write<u8>(Values().started_on_startup_thread, g.Call(guest::core::routine::IsMainThread) ? 1 : 0);
  g.Write<u32>(Values().startup_thread_id, g.Call(guest::console::routine::GetCurrentThreadId));
}

}  // namespace

GUEST_HOST_LEAST_FORM(StartUpValueStorage, "the title image's places of the durations (but the ticks per frame), the matrix, the texts, the cleared tables, the owner slots, the hook records and the notification lists are not known: they are set in a block of the platform's heap, which the title's own readers do not reach; searched the static initialisers' own descriptions by name and by each value's readers, and compared the values whose places they give (the ticks per frame): no description gives the others' places");
GUEST_HOST_LEAST_FORM(HookRecordHooks, "the hook records' hooks come with the title image and are not known: none is set; searched the static initialisers' own descriptions by name and by the hook records' readers, and compared the exit and notification registrations that name their routines: no description gives the hooks");
GUEST_HOST_LEAST_FORM(SortedObjectRing, "the eighteen ring objects' classes come with the title image and are not known: none is linked; searched the static initialisers' own descriptions by name and by the ring's class list, and compared the class registrations they run (which give getters, not ring members): no description gives the classes");

const StartUpValues& StartUpValueAddresses() { return Values(); }

TickDurations ComputeTickDurations(s32 t) {
  TickDurations d{};
  d.frame = t / 30;
  d.four_frames = Times(d.frame, 4);
  d.quarter = t / 4;
  d.sixteenth = t / 16;
  d.half = t / 2;
  d.fifteenth = Times(t, 2) / 30;
  d.four_tenths = Times(t, 4) / 10;
  d.ten_seconds = Times(t, 10);
  // The sum as a 32-bit integer, through double to single precision; a zero
  // sum gives an infinite inverse, as the title computes.
  const float sum = static_cast<float>(static_cast<double>(Plus(d.frame, d.four_frames)));
  d.inverse_five_frames = kInverseScale / sum;
  return d;
}

void InitEffectRuntimeLock(Guest& g) {
  InitLock(g, guest::effects::title::kNavMeshLock);
  RegisterExit(g, "EffectRuntimeLock", NothingAtExit, guest::effects::title::kNavMeshLock);
}
GUEST_FUNCTION(0x823AB788, InitEffectRuntimeLock);

// The two triangle tables are never constructed (they start zeroed); their
// initialisers only register the exit routine that destroys each.
void RegisterNavMeshAExit(Guest& g) {
  g.Call(guest::console::routine::AtExit, AddressOf(guest::init::routine::DestroyNavMeshAAtExit));
}
GUEST_FUNCTION(0x823AB7C0, RegisterNavMeshAExit);

void RegisterNavMeshBExit(Guest& g) {
  g.Call(guest::console::routine::AtExit, AddressOf(guest::init::routine::DestroyNavMeshBAtExit));
}
GUEST_FUNCTION(0x823AB7D0, RegisterNavMeshBExit);

void DestroyNavMeshAAtExit(Guest& g) { g.Call(guest::effects::routine::NavMeshDestroy, guest::input::title::kHighlightDrawer); }
GUEST_FUNCTION(0x823B3810, DestroyNavMeshAAtExit);

void DestroyNavMeshBAtExit(Guest& g) { g.Call(guest::effects::routine::NavMeshDestroy, guest::effects::title::kNavMeshB); }
GUEST_FUNCTION(0x823B3800, DestroyNavMeshBAtExit);

void InitStartUpValues(Guest& g) {
  if (!TakeValueStorage(g)) {
    GUEST_LOG_ONCE(kError, "corvale: no memory for the start-up values; they are not set");
    return;
  }
  core::InitBuildTimeNumber(g);
  g.Write<u32>(guest::core::title::kSeededSeed, static_cast<u32>(g.Call(guest::console::routine::Time, 0u)));
  InitStartupThread(g);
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

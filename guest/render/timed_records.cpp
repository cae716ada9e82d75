// Timed record lists: per tracked object a ring of records that live for a
// number of time units. The world tick advances them and releases the
// expired ones, a release-all empties the holder, and a per-frame draw
// submits the object each entry's first record leads to.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/layer_submission.h"
#include "guest/render/routines.h"
#include "guest/render/stripe_scope.h"

namespace corvale::guest::render {

namespace {
struct TimedRecordHolder {
  u8 pad0[106];
  be<u16> layer_mask;
  u8 pad1[16];
  be<u32> drawn_stamp;
  u8 pad2[128];
  be<u32> entries;  // typed array of TimedEntry
  be<u32> total;    // live records over all entries
};
GUEST_OFFSET(TimedRecordHolder, layer_mask, 106);
GUEST_OFFSET(TimedRecordHolder, drawn_stamp, 124);
GUEST_OFFSET(TimedRecordHolder, entries, 256);
GUEST_OFFSET(TimedRecordHolder, total, 260);

struct TimedEntry {
  be<u32> handle;  // 0 = free
  be<s32> count;
  be<u32> first;
};
GUEST_SIZE(TimedEntry, 12);

struct TimedRecord {
  be<u32> handle;
  be<u32> word_4;
  u8 pad0[72];
  be<u32> lifetime;  // 0 = never expires
  be<u32> elapsed;
  u8 pad1[12];
  be<u32> next;
  be<u32> previous;
};
GUEST_OFFSET(TimedRecord, lifetime, 80);
GUEST_OFFSET(TimedRecord, elapsed, 84);
GUEST_OFFSET(TimedRecord, next, 100);
GUEST_OFFSET(TimedRecord, previous, 104);

using RecordLinks = core::OffsetLinks<offsetof(TimedRecord, next), offsetof(TimedRecord, previous)>;
inline constexpr u32 kDrawnObjectHandle = 104;  // of the object a record's handle names
inline constexpr u16 kDrawFlags = 2048;

// A record out of its entry's ring and back to the free ring.
void ReleaseRecord(Guest& g, u32 entry, u32 record) {
  g.Call(guest::render::routine::ReleaseEntryList, record);
  if (!core::RingUnlink(g, entry + offsetof(TimedEntry, first), record, RecordLinks{}) &&
      g.At(Ptr<TimedEntry>(entry)).first == record) {
    g.At(Ptr<TimedEntry>(entry)).first = 0;  // a record with a 0 link leaves the ring empty
  }
  g.At(Ptr<TimedRecord>(record)).handle = 0;
  g.At(Ptr<TimedRecord>(record)).word_4 = 0;
  g.Call(guest::objects::routine::ObjectRing3Append, g.Read<u32>(guest::core::title::kRegistryPool), record);
}

// The holder's total less n, never below 0.
void DropFromTotal(Guest& g, u32 holder, u32 n) {
  auto& h = g.At(Ptr<TimedRecordHolder>(holder));
  h.total = h.total > n ? h.total - n : 0;
}

u32 EntryCount(Guest& g, u32 holder) { return CountedArrayCount(g, g.At(Ptr<TimedRecordHolder>(holder)).entries); }
u32 EntryAt(Guest& g, u32 holder, u32 i) { return g.At(Ptr<TimedRecordHolder>(holder)).entries + sizeof(TimedEntry) * i; }
}  // namespace

// TimedRecordHolder::ReleaseAll (holder).
void TimedRecordsReleaseAll(Guest& g, u32 holder) {
  if (holder == 0) return;  // the world tick's callers pass 0 without a scene services object
  for (u32 i = 0; i < EntryCount(g, holder); ++i) {
    g.Call(guest::input::routine::ReleaseMarkRing, holder, EntryAt(g, holder, i));
  }
  g.At(Ptr<TimedRecordHolder>(holder)).total = 0;
}
GUEST_FUNCTION(0x82110000, TimedRecordsReleaseAll);

// TimedRecordHolder::DrawEntries (holder, context, -, stamp, weight): once
// per stamp, the object linked to each entry's first record.
void TimedRecordsDrawEntries(Guest& g, u32 holder, u32 context, u32, u32 stamp, float weight) {
  auto& h = g.At(Ptr<TimedRecordHolder>(holder));
  if (h.drawn_stamp == stamp) return;
  h.drawn_stamp = stamp;
  if (h.total == 0) return;
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  for (u32 i = 0; i < EntryCount(g, holder); ++i) {
    const u32 first = g.At(Ptr<TimedEntry>(EntryAt(g, holder, i))).first;
    if (first == 0) continue;
    const u32 tracked = core::ResolveHandle(g, g.At(Ptr<TimedRecord>(first)).handle);
    const u32 drawn = tracked != 0 ? core::ResolveHandle(g, g.Read<u32>(tracked + kDrawnObjectHandle)) : 0;
    if (drawn == 0) continue;
    CallWithStackedWords(g, AddressOf(guest::input::routine::SubmitModelDraw),
                         {context, drawn, 0, 0, u32{h.layer_mask}, kDrawFlags, holder, i}, std::bit_cast<float>(zero),
                         weight, {0});
  }
}
GUEST_FUNCTION(0x82110068, TimedRecordsDrawEntries);

// TimedRecordHolder::Advance (holder, step), under one striped section: a
// free or stale entry loses its records; a live one's records age by the
// step and those whose lifetime is up are released. The walk visits at most
// the entry's count of records and ends at a 0 link or once round the
// ring, so a damaged count cannot make it age a record twice; an entry
// whose ring empties gives up the rest of its count.
void TimedRecordsAdvance(Guest& g, u32 holder, u32 step) {
  if (holder == 0) return;  // as for the release: no services object, no records
  StripeScope stripe(g, holder);
  for (u32 i = 0; g.At(Ptr<TimedRecordHolder>(holder)).total != 0 && i < EntryCount(g, holder); ++i) {
    const u32 entry = EntryAt(g, holder, i);
    auto& e = g.At(Ptr<TimedEntry>(entry));
    if (core::ResolveHandle(g, e.handle) == 0) {
      if (e.first != 0) g.Call(guest::input::routine::ReleaseMarkRing, holder, entry);
      continue;
    }
    // The walk ends when it comes back to the first record it kept.
    const s32 visits = e.count;
    u32 record = e.first, kept = 0;
    for (s32 n = 0; n < visits && record != 0 && record != kept; ++n) {
      auto& r = g.At(Ptr<TimedRecord>(record));
      r.elapsed = r.elapsed + step;
      u32 next = r.next;
      if (r.lifetime != 0 && static_cast<s32>(r.lifetime - r.elapsed) <= 0) {
        if (next == record) next = 0;  // the ring's last record
        e.count = e.count - 1;
        DropFromTotal(g, holder, 1);
        ReleaseRecord(g, entry, record);
      } else if (kept == 0) {
        kept = record;
      }
      record = next;
    }
    if (e.first == 0 && e.count > 0) {
      DropFromTotal(g, holder, static_cast<u32>(s32{e.count}));
      e.count = 0;
    }
    if (e.count == 0) {
      e.handle = 0;
      e.first = 0;
    }
  }
}
GUEST_FUNCTION(0x821101A8, TimedRecordsAdvance);

}  // namespace corvale::guest::render

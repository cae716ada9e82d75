// A collision owner's contact stores: the ring of pooled contact records kept
// from step to step (find, insert or refresh, remove by key), the fixed array
// of 16 contact entries (remove by body, entry copy), and the kind-entry
// table's duplicate pass.
#include <algorithm>
#include <cstring>
#include <vector>

#include "guest/world/contact_solving.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

using O = ContactOwner;
using C = ContactCacheRecord;

// Both arguments are guest addresses of two words each, and the pairs match only when both words
// do, in the same order.
bool PairEquals(Guest& g, u32 at, u32 pair) {
  return g.Read<u32>(at) == g.Read<u32>(pair) && g.Read<u32>(at + 4) == g.Read<u32>(pair + 4);
}

// Runs `visit` over the ring in order until it is back at the head, at most
// the ring's count of records and never past a null link; `visit` answers
// false to stop.
template <class Visit>
void WalkRing(Guest& g, u32 owner, Visit&& visit) {
  // Head and count are read once, so the walk does not notice if `visit` changes either of them.
  const u32 head = g.Read<u32>(owner + offsetof(O, ring_head));
  const u32 count = g.Read<u32>(owner + offsetof(O, ring_count));
  u32 r = head;
  for (u32 n = 0; r != 0 && n < count; ++n) {
    if (!visit(r)) return;
    // The link is read after `visit` returns, so a visitor that goes on must leave the record
    // allocated and its next link intact.
    r = g.Read<u32>(r + offsetof(C, next));
    if (r == head) return;
  }
}

void CopyWords(Guest& g, u32 destination, u32 source, u32 offset, u32 bytes) {
  std::memmove(g.Host(destination + offset), g.Host(source + offset), bytes);
}

}  // namespace

u32 ContactCacheFind(Guest& g, u32 owner, u32 key, u32 pair_a, u32 pair_b) {
  u32 found = 0;
  WalkRing(g, owner, [&](u32 r) {
    // ContactCacheUpsert leaves one of these flags on each record it inserts or refreshes. Until
    // they are cleared the record cannot match again, so a second contact with the same key and
    // pairs gets a record of its own instead of overwriting the first.
    if ((g.Read<u16>(r + offsetof(C, flags)) & (C::kNew | C::kRefreshed)) != 0) return true;
    if (g.Read<u32>(r + offsetof(C, key)) == key && PairEquals(g, r + offsetof(C, pair_a), pair_a) && PairEquals(g, r + offsetof(C, pair_b), pair_b)) {
      found = r;
      return false;
    }
    return true;
  });
  return found;
}
GUEST_FUNCTION(0x820F9F20, ContactCacheFind);

// (owner r3, vectorA r4, vectorB r5, r6 and r7 not read, key r8, pairA r9,
// pairB r10, f1, f2, four caller words and a byte flag on the stack).
void ContactCacheUpsert(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  // The arguments are copied to locals first, since the calls below go through the same register
  // context and may overwrite them.
  const u32 owner = ctx.r3.u32, vector_a = ctx.r4.u32, vector_b = ctx.r5.u32, key = ctx.r8.u32;
  const u32 pair_a = ctx.r9.u32, pair_b = ctx.r10.u32;
  const double first_float = ctx.f[1], second_float = ctx.f[2];
  const u32 words[4] = {ReadStackArgument(g, 8), ReadStackArgument(g, 9), ReadStackArgument(g, 10), ReadStackArgument(g, 11)};
  // Only the low byte of the stack word counts: 0x100 reads as not flagged.
  const bool flagged = (ReadStackArgument(g, 12) & 0xFF) != 0;

  GuestFrame frame(g, 16);
  const u32 pairs = frame.Locals();
  // The two pairs are laid side by side in the frame, so that the lookup can take them by address
  // and one 16-byte copy at the end can store both in the record.
  std::memmove(g.Host(pairs), g.Host(pair_a), 8);
  std::memmove(g.Host(pairs + 8), g.Host(pair_b), 8);
  u32 record = g.Call(guest::world::routine::ContactCacheFind, owner, key, pairs, pairs + 8);
  if (record != 0) {
    g.Write<u32>(record + offsetof(C, previous_value), g.Read<u32>(record + offsetof(C, current)));
    // The remaining flag bits survive a refresh, and the caller's byte flag has no effect on this
    // path.
    g.Write<u16>(record + offsetof(C, flags), (g.Read<u16>(record + offsetof(C, flags)) & ~C::kStale) | C::kRefreshed);
  } else {
    const u32 count = g.Read<u32>(owner + offsetof(O, ring_count));
    // The capacity is in units of 16 records: with a capacity of 4, an insert at count 64 is
    // refused. The product is formed in 64 bits because 0x10000000 * 16 would wrap to 0 in 32 and
    // refuse every insert. A full ring can still refresh the records it holds.
    if (u64{count} >= u64{g.Read<u32>(owner + offsetof(O, capacity))} * 16) {
      ctx.r3.u64 = 0;
      return;
    }
    const u32 allocator = g.Read<u32>(guest::core::title::kContactRecordAllocator);
    record = g.CallVirtual<u32>(allocator, 4, sizeof(C), 16u, 0u, 0u);
    // A failed allocation returns before the count or a link has changed, leaving the ring as it
    // was.
    if (record == 0) {
      ctx.r3.u64 = 0;
      return;
    }
    // WalkRing stops after this many records, so the count has to grow with the links or the
    // newest record would not be reached.
    g.Write<u32>(owner + offsetof(O, ring_count), count + 1);
    for (const u32 at : {offsetof(C, pair_a), offsetof(C, pair_a) + 4, offsetof(C, pair_b), offsetof(C, pair_b) + 4}) g.Write<u32>(record + at, 0);
    for (u32 i = 0; i < 4; ++i) g.Write<u16>(record + offsetof(C, zeroed) + 2 * i, 0);
    g.Write<u16>(record + offsetof(C, flags), C::kNew | C::kCreated | (flagged ? C::kFlagged : 0));
    const u32 head = g.Read<u32>(owner + offsetof(O, ring_head));
    if (head == 0) {
      g.Write<u32>(owner + offsetof(O, ring_head), record);
      // A lone record is its own next and previous, which lets the next insert find the last
      // record through the head's prev link without a special case.
      g.Write<u32>(record + offsetof(C, next), record);
      g.Write<u32>(record + offsetof(C, prev), record);
    } else {
      // The new record goes in at the end and the head stays: a ring A, B has B as A's prev, and
      // becomes A, B, new.
      const u32 last = g.Read<u32>(head + offsetof(C, prev));
      g.Write<u32>(record + offsetof(C, prev), last);
      g.Write<u32>(record + offsetof(C, next), head);
      g.Write<u32>(last + offsetof(C, next), record);
      g.Write<u32>(head + offsetof(C, prev), record);
    }
  }
  // From here on, new and refreshed records are filled alike.
  std::memmove(g.Host(record + offsetof(C, vector_a)), g.Host(vector_a), 16);
  std::memmove(g.Host(record + offsetof(C, vector_b)), g.Host(vector_b), 16);
  g.Write<u32>(record + offsetof(C, key), key);
  g.Write<float>(record + offsetof(C, first_float), static_cast<float>(first_float));
  g.Write<float>(record + offsetof(C, second_float), static_cast<float>(second_float));
  std::memmove(g.Host(record + offsetof(C, pair_a)), g.Host(pairs), 16);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(record + offsetof(C, words) + 4 * i, words[i]);
  ctx.r3.u64 = record;
}
GUEST_FUNCTION(0x820F9FD0, ContactCacheUpsert);

// The records to remove are gathered on the host first, however many the
// ring holds.
void ContactCacheRemoveByKey(Guest& g, u32 owner, u32 key) {
  std::vector<u32> removed;
  WalkRing(g, owner, [&](u32 r) {
    // Key 0 matches every record and so empties the ring.
    if (key == 0 || g.Read<u32>(r + offsetof(C, key)) == key) {
      const u16 flags = g.Read<u16>(r + offsetof(C, flags));
      if ((flags & C::kCreated) != 0 && (flags & C::kRegisters) != 0) {
        // The call receives the record's address while the record is still linked and allocated;
        // unlinking and freeing wait for the second loop.
        g.Call(guest::world::routine::KindEntryTableAdd, g.Read<u32>(guest::core::title::kGlobalContext), 3, g.Read<u32>(owner + offsetof(O, source)), r, u16{0});
      }
      removed.push_back(r);
    }
    return true;
  });
  for (const u32 r : removed) {
    // The links are read afresh for each record because earlier removals change them: in A, B, C,
    // once A is gone, B's previous is C.
    const u32 previous = g.Read<u32>(r + offsetof(C, prev)), next = g.Read<u32>(r + offsetof(C, next));
    if (previous != 0 && next != 0) {
      if (g.Read<u32>(owner + offsetof(O, ring_head)) == r) g.Write<u32>(owner + offsetof(O, ring_head), next);
      g.Write<u32>(previous + offsetof(C, next), next);
      g.Write<u32>(next + offsetof(C, prev), previous);
      g.Write<u32>(r + offsetof(C, prev), 0);
      g.Write<u32>(r + offsetof(C, next), 0);
      // The head still names this record only if it was its own next, that is, the last one left.
      // It becomes 0, which ContactCacheUpsert takes as an empty ring.
      if (g.Read<u32>(owner + offsetof(O, ring_head)) == r) g.Write<u32>(owner + offsetof(O, ring_head), 0);
    }
    g.CallAt(address::kObjectFree, r);
    g.Write<u32>(owner + offsetof(O, ring_count), g.Read<u32>(owner + offsetof(O, ring_count)) - 1);
  }
}
GUEST_FUNCTION(0x820FA688, ContactCacheRemoveByKey);

// Bytes 4 to 15 and 76 to 79 are not copied, so the destination keeps what it had there.
void ContactArrayEntryCopy(Guest& g, u32 destination, u32 source) {
  CopyWords(g, destination, source, 0, 4);
  CopyWords(g, destination, source, 16, 60);   // two vectors and the words +48 to +72
  CopyWords(g, destination, source, 80, 24);   // the words +80 to +100
}
GUEST_FUNCTION(0x820FA550, ContactArrayEntryCopy);

// The count is trusted only as far as the 16 entries the owner holds.
void ContactArrayRemoveBody(Guest& g, u32 owner, u32 body) {
  constexpr u32 kRemoveBodySlot = 61, kObjectA = 80, kObjectB = 84, kBodyOf = 240;
  // This call comes before the count and entries are read, so the compaction below works on
  // whatever it leaves.
  g.CallVirtual(owner, kRemoveBodySlot, body);
  const s32 stored = g.Read<s32>(owner + offsetof(O, entry_count));
  // A negative count bypasses the cap, as -1 taken as unsigned would be clamped to 16 entries. The
  // loop then does nothing and 0 is stored.
  const s32 count = stored < 0 ? stored : static_cast<s32>(CapCount(static_cast<u32>(stored), O::kEntryCapacity, [] {
    GUEST_LOG_ONCE(kWarning, "corvale: a contact array's count passes its 16 entries; the count was clamped");
  }));
  auto holds = [&](u32 object) { return object != 0 && g.Read<u32>(object + kBodyOf) == body; };
  u32 kept = 0;
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = owner + offsetof(O, entries) + sizeof(ContactArrayEntry) * static_cast<u32>(i);
    if (holds(g.Read<u32>(entry + kObjectA)) || holds(g.Read<u32>(entry + kObjectB))) continue;
    // Kept entries close up in order. With entry 1 of four removed, entry 2 moves to slot 1 and
    // entry 3 to slot 2, and the count becomes 3. `kept` never passes `i`, so no unread entry is
    // overwritten.
    g.Call(guest::world::routine::ContactArrayEntryCopy, owner + offsetof(O, entries) + sizeof(ContactArrayEntry) * kept, entry);
    ++kept;
  }
  g.Write<u32>(owner + offsetof(O, entry_count), kept);
}
GUEST_FUNCTION(0x820FA5E0, ContactArrayRemoveBody);

void KindEntryTableSuppressDuplicates(Guest& g, u32 table) {
  constexpr u32 kEnabled = 40, kCount = 48, kEntries = 64, kEntrySize = 96, kKindB = 80, kKindA = 84;
  const s32 count = g.Read<s32>(table + kCount);
  if (g.Read<u8>(table + kEnabled) == 0 || count < 1) return;
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = table + kEntries + kEntrySize * static_cast<u32>(i);
    const u32 kind_a = g.Read<u32>(entry + kKindA), kind_b = g.Read<u32>(entry + kKindB);
    // This test applies only to the entry that may be cleared; the later one it is compared with
    // can have other kinds.
    if (!(kind_a == 2 || kind_a == 5 || kind_b == 1 || kind_b == 5)) continue;
    for (s32 j = i + 1; j < count; ++j) {
      if (g.Call(guest::world::routine::KindEntriesEqual, entry, table + kEntries + kEntrySize * static_cast<u32>(j)) != 0) {
        // The earlier of two equal entries is cleared and the last one stays: if entries 0, 1 and
        // 2 are all equal, 0 and 1 lose their kind and 2 keeps it. Entries are not moved and the
        // count does not change.
        g.Write<u32>(entry + kKindA, 0);
        break;
      }
    }
  }
}
GUEST_FUNCTION(0x820F97F0, KindEntryTableSuppressDuplicates);

}  // namespace corvale::guest::world

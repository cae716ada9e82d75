// Run-time types: the pool of type records, the type table sorted lazily by
// class id, registration, the kind test, and the core classes' getters,
// type virtuals and casts.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "runtime/base/thread_local.h"

namespace corvale::guest::core {

namespace {

u32 TypeCount(const Guest& g) { return g.Read<u32>(guest::core::title::kTypeCount); }

// Takes the address of a table entry, not of a record: the entry is read for the record's address,
// then the record for its id. The comparisons below pass slots for this reason.
u32 IdOf(const Guest& g, u32 slot) { return g.At<TypeDescriptor>(g.Read<u32>(slot)).id; }

// Exchanges the words at two guest addresses. With a equal to b nothing changes, which the small
// sorts rely on when the greatest element is already last.
void Swap(Guest& g, u32 a, u32 b) {
  const u32 va = g.Read<u32>(a);
  g.Write<u32>(a, g.Read<u32>(b));
  g.Write<u32>(b, va);
}

// The quicksort both sorts share: medians of three, ranges of up to 8
// elements finished by the small sort, one part kept on a range stack.
template <class Less, class Small>
void QuickSort(Guest& g, u32 first, s32 count, Less less, Small small) {
  // Besides having nothing to sort, a zero or negative count must not reach the next line, where
  // count - 1 would wrap to a huge unsigned offset.
  if (count < 2) return;
  std::vector<std::pair<u32, u32>> stack{{first, first + 4 * static_cast<u32>(count - 1)}};
  while (!stack.empty()) {
    auto [lo, hi] = stack.back();
    stack.pop_back();
    while (true) {
      const u32 n = (hi - lo) / 4 + 1;
      // Both ends are inclusive: lo = 0x1000 and hi = 0x1020 give 0x20 / 4 + 1 = 9 elements. That
      // is one too many for the small sort, so the range is split around the fifth, at 0x1010.
      if (n <= 8) {
        if (n >= 2) small(lo, hi);
        break;
      }
      const u32 mid = lo + 4 * (n / 2);
      if (less(mid, lo)) Swap(g, mid, lo);
      if (less(hi, lo)) Swap(g, hi, lo);
      if (less(hi, mid)) Swap(g, hi, mid);
      // The value is taken out before partitioning because a swap may move the word at mid, and
      // later comparisons must still be made against the same pivot.
      const u32 pivot = g.Read<u32>(mid);
      // The pivot value is compared through a spare word on the guest stack.
      GuestFrame frame(g, 16);
      const u32 pivot_slot = frame.Locals();
      g.Write<u32>(pivot_slot, pivot);
      u32 i = lo;
      u32 j = hi;
      // The two scans need no bounds check. After the median step, lo isn't above the pivot and hi
      // isn't below it, so each scan finds an element to stop at, and swapped elements stop later
      // rounds. This requires less to be strict: an element equal to the pivot must end the scan.
      while (true) {
        while (less(i, pivot_slot)) i += 4;
        while (less(pivot_slot, j)) j -= 4;
        if (i >= j) break;
        Swap(g, i, j);
        i += 4;
        j -= 4;
      }
      // [lo, j] and [j + 1, hi]; the smaller part is done first.
      const u32 left_hi = j;
      const u32 right_lo = j + 4;
      // The larger part waits on the stack and the loop goes on with the smaller, which has at
      // most half the elements. That keeps the number of waiting ranges to about log2 of the
      // count.
      if (left_hi - lo < hi - right_lo) {
        stack.push_back({right_lo, hi});
        hi = left_hi;
      } else {
        stack.push_back({lo, left_hi});
        lo = right_lo;
      }
    }
  }
}

}  // namespace

// Returns the record for the id, a new one or the one already registered, or zero when the pool is
// full. For a known id the other arguments are ignored and the existing record stays as it is.
u32 RegisterType(Guest& g, u32 name, u32 sort_text, u32 id, u32 parent, u32 creator, u32 word_a, u32 word_b,
                 u32 flags) {
  const u32 guard = g.Read<u32>(guest::core::title::kTypePoolGuard);
  if ((guard & 1) == 0) {
    g.Write<u32>(guest::core::title::kTypePoolGuard, guard | 1);
    // TypeDescriptorInit depends on this clearing, since it combines the flags with what the
    // record already holds. The guard bit keeps it from running again over live records.
    std::memset(g.Host(guest::core::title::kTypePool), 0, kTypePoolSize * sizeof(TypeDescriptor));
    g.Call(guest::console::routine::AtExit, AddressOf(guest::core::routine::TypePoolExit));
  }
  const u32 count = TypeCount(g);
  // The pool is full: nothing is registered, not even a known id is looked up.
  if (count >= kTypePoolSize) return 0;
  if (const u32 known = g.Call(guest::core::routine::FindTypeById, id)) return known;
  // The new pointer goes at the end of the table, whatever its id, so the order is no longer
  // certain. Clearing the flag makes the next FindTypeById sort before it searches.
  g.Write<u8>(guest::core::title::kTypeTableSorted, 0);
  const u32 record = guest::core::title::kTypePool + count * sizeof(TypeDescriptor);
  g.Write<u32>(guest::core::title::kTypeTable + 4 * count, record);
  // From here the new entry counts, though its record is still unfilled. No lookup by id may come
  // between this line and TypeDescriptorInit, or the entry would be sorted by an id that isn't set
  // yet.
  g.Write<u32>(guest::core::title::kTypeCount, count + 1);
  GuestFrame frame(g, 0);
  // The first eight arguments travel in r3 to r10. The ninth has index 8 and goes into a 64-bit
  // stack slot, from which TypeDescriptorInit fetches it with ReadStackArgument.
  g.Write<u64>(StackSlotAddress(frame.StackPointer(), 8), flags);
  return g.Call(guest::core::routine::TypeDescriptorInit, record, name, sort_text, id, parent, creator, word_a, word_b);
}
GUEST_FUNCTION(0x8209A6D8, RegisterType);

// Nine arguments: the flags come in the caller's argument area.
void TypeDescriptorInit(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 record_address = ctx.r3.u32;
  const u32 parent = ctx.r7.u32;
  u32 flags = ReadStackArgument(g, 8);
  TypeDescriptor& record = g.At<TypeDescriptor>(record_address);
  record.name = ctx.r4.u32;
  record.sort_text = ctx.r5.u32;
  record.id = ctx.r6.u32;
  record.parent = parent;
  record.creator = ctx.r8.u32;
  const u32 word_a = ctx.r9.u32;
  const u32 word_b = ctx.r10.u32;
  if (parent != 0) {
    TypeDescriptor& up = g.At<TypeDescriptor>(parent);
    // Zero means that the parent's word is taken. It is copied now, so the parent must be complete
    // beforehand, and a later change to it doesn't reach the child. Values from further up arrive
    // the same way, through the parent's own copy.
    record.word_a = word_a != 0 ? word_a : up.word_a.value();
    record.word_b = word_b != 0 ? word_b : up.word_b.value();
    // Flags are inherited whole or not at all: under a parent with flags 5, a child passing 0 gets
    // 5, but a child passing 1 gets 1.
    if (flags == 0) flags = up.flags;
  } else {
    record.word_a = word_a;
    record.word_b = word_b;
  }
  record.flags = record.flags | flags;
  record.first_child = 0;
  // A ring of one: the record links to itself until RingAppend joins it to its parent's children.
  // A record without a parent stays like this.
  record.previous = record_address;
  record.next = record_address;
  if (parent != 0) {
    RingAppend<&TypeDescriptor::next, &TypeDescriptor::previous>(
        g, parent + static_cast<u32>(offsetof(TypeDescriptor, first_child)), record_address);
  }
  ctx.r3.u64 = record_address;
}
GUEST_FUNCTION(0x82090340, TypeDescriptorInit);

u32 IsKindOf(Guest& g, u32 object, u32 wanted) {
  // The object is asked for its type before wanted is looked at, so it needs a usable vtable even
  // when wanted is zero.
  u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  if (wanted == 0 || type == 0) return 0;
  // The object's own type counts as a match, then each parent in turn. For CoreClassC the walk
  // visits SharedBase, CoreObject and RootObject, whose parent of zero ends it.
  for (; type != 0; type = g.At<TypeDescriptor>(type).parent) {
    if (type == wanted) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82090220, IsKindOf);

u32 FindTypeById(Guest& g, u32 id) {
  const u32 count = TypeCount(g);
  // Sorting is put off until a lookup needs it, and the flag is set after the sort has run. The
  // spare stack word fills the sort's last parameter, which it doesn't use.
  if (g.Read<u8>(guest::core::title::kTypeTableSorted) == 0) {
    GuestFrame frame(g, 16);
    g.Call(guest::core::routine::SortTypeTableById, guest::core::title::kTypeTable, count, frame.Locals());
    g.Write<u8>(guest::core::title::kTypeTableSorted, 1);
  }
  s32 lo = 0;
  // An empty table gives hi = -1, so the loop is skipped and zero is returned. This is why the
  // bounds are signed.
  s32 hi = static_cast<s32>(count) - 1;
  while (lo <= hi) {
    // With the eleven core ids alone, a search for 239 first reads index 5, id 170, then index 8,
    // where 239 is found.
    const s32 mid = (lo + hi) >> 1;
    const u32 slot = guest::core::title::kTypeTable + 4 * static_cast<u32>(mid);
    const u32 key = IdOf(g, slot);
    if (id < key) {
      hi = mid - 1;
    } else if (id > key) {
      lo = mid + 1;
    } else {
      return g.Read<u32>(slot);
    }
  }
  return 0;
}
GUEST_FUNCTION(0x820992A8, FindTypeById);

// The first argument is not used. Both objects must have a type, since its record is read without
// a test for zero. Equal texts give 0, which QuickSort needs in order to stop its scans.
u32 TypeTextLess(Guest& g, u32, u32 a, u32 b) {
  const u32 ta = g.CallVirtual<u32>(a, kSlotObjectType);
  const u32 tb = g.CallVirtual<u32>(b, kSlotObjectType);
  const s32 order = g.Call(guest::core::routine::StrCompare, g.At<TypeDescriptor>(ta).sort_text.value(),
                                g.At<TypeDescriptor>(tb).sort_text.value(), false);
  return order < 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82094C08, TypeTextLess);

// Selection from the end, with last inclusive: the greatest id goes to the last place and the
// range shrinks by one. Ids 4, 9, 2 become 4, 2, 9 and then 2, 4, 9.
void SmallSortById(Guest& g, u32 first, u32 last) {
  while (first < last) {
    u32 best = first;
    for (u32 p = first + 4; p <= last; p += 4) {
      if (IdOf(g, best) < IdOf(g, p)) best = p;
    }
    Swap(g, last, best);
    last -= 4;
  }
}
GUEST_FUNCTION(0x82096F10, SmallSortById);

void SmallSortWithLess(Guest& g, u32 first, u32 last, u32 context) {
  while (first < last) {
    u32 best = first;
    for (u32 p = first + 4; p <= last; p += 4) {
      // The result is a guest boolean, so just its low byte counts. best moves to p when best
      // sorts before it, leaving the greatest element in best.
      if (g.Call(guest::core::routine::TypeTextLess, context, g.Read<u32>(best), g.Read<u32>(p)) & 0xFF) best = p;
    }
    Swap(g, last, best);
    last -= 4;
  }
}
GUEST_FUNCTION(0x82096F80, SmallSortWithLess);

// The table of registered types is sorted but for its last entry after each
// registration: moving that entry into place leaves the order the full sort
// gives (the ids are distinct), in one pass instead of a sort per
// registration.
namespace {
// The table the last insertion left strictly ascending, as it was left: the
// memory, its address, its words as stored, its entries' ids and, for each,
// where its record holds the id and the id as stored there. A table holding
// those words again, their records those ids, with one entry more, is sorted
// but for that entry without a comparison of each pair.
struct AscendingTable {
  // Null means that nothing is remembered, and AsLeft then fails, whatever the vectors still hold.
  const u8* base = nullptr;
  u32 first = 0;
  std::vector<u32> words;
  std::vector<u32> ids;
  // New pairs are added at the end, so these aren't in table order. AsLeft checks each by its own
  // address and doesn't need them to be.
  std::vector<std::pair<u32, u32>> stored_ids;
};
// Each thread keeps its own copy, so no lock is needed for it. If another thread has added an
// entry, the length no longer matches and the prefix is read again.
constinit qel::platform::ThreadLocal<AscendingTable> t_ascending;

constexpr u32 kIdAt = offsetof(TypeDescriptor, id);

// Whether the first n entries are as the last insertion left them.
bool AsLeft(const Guest& g, u32 first, u32 n) {
  const AscendingTable& t = t_ascending.Get();
  if (t.base != g.base || t.first != first || t.words.size() != n) return false;
  if (n != 0 && std::memcmp(g.Host(first), t.words.data(), 4 * size_t{n}) != 0) return false;
  // Equal pointers aren't enough, since a record may have been given another id in place. The
  // words are compared as stored, without a byte swap.
  for (const auto& [at, stored] : t.stored_ids) {
    u32 word;
    std::memcpy(&word, g.Host(at), 4);
    if (word != stored) return false;
  }
  return true;
}
// False means that the table still needs the full sort; guest memory is unchanged in that case.
bool InsertLastById(Guest& g, u32 first, s32 count) {
  if (count < 2) return true;
  AscendingTable& t = t_ascending.Get();
  const u32 n = static_cast<u32>(count - 1);
  if (!AsLeft(g, first, n)) {
    // The whole prefix is read: strictly ascending, or the full sort.
    t.base = nullptr;
    t.first = first;
    t.words.resize(n);
    t.ids.resize(n);
    t.stored_ids.resize(n);
    std::memcpy(t.words.data(), g.Host(first), 4 * size_t{n});
    for (u32 i = 0; i < n; ++i) {
      // The copied words are in guest byte order, so each has to be swapped before it can serve as
      // a record address.
      const u32 at = ByteSwap(t.words[i]) + kIdAt;
      t.ids[i] = g.Read<u32>(at);
      t.stored_ids[i] = {at, ByteSwap(t.ids[i])};
      // Equal ids are refused as well as falling ones. base is still null here, so the half-filled
      // vectors won't be used by a later call.
      if (i != 0 && t.ids[i - 1] >= t.ids[i]) return false;
    }
  }
  const u32 last = first + 4 * n;
  const u32 entry = g.Read<u32>(last);
  const u32 id = g.At<TypeDescriptor>(entry).id;
  // Past every entry whose id is not above it, as a walk back from the end
  // moving the greater ones up would place it.
  const u32 at = static_cast<u32>(std::upper_bound(t.ids.begin(), t.ids.end(), id) - t.ids.begin());
  // For ids 1, 2, 5, 170 and a new 4, at is 2 and n is 4: two words move up one place and the
  // entry goes to index 2. The ranges overlap, hence memmove. If the new id is the greatest,
  // nothing moves.
  std::memmove(g.Host(first + 4 * (at + 1)), g.Host(first + 4 * at), 4 * size_t{n - at});
  g.Write<u32>(first + 4 * at, entry);
  // A repeated id leaves the table ascending but not strictly.
  if (at != 0 && t.ids[at - 1] == id) {
    // The vectors don't include the new entry, and a remembered table must be strictly ascending.
    // The next insertion therefore reads the prefix again, finds the pair and leaves the work to
    // the full sort.
    t.base = nullptr;
    return true;
  }
  t.base = g.base;
  t.words.insert(t.words.begin() + at, ByteSwap(entry));
  t.ids.insert(t.ids.begin() + at, id);
  t.stored_ids.push_back({entry + kIdAt, ByteSwap(id)});
  return true;
}
}  // namespace

// Tries the single insertion first and falls back on QuickSort when the entries before the last
// aren't strictly ascending. The last parameter is unused.
void SortTypeTableById(Guest& g, u32 first, s32 count, u32) {
  if (InsertLastById(g, first, count)) return;
  QuickSort(
      g, first, count, [&](u32 a, u32 b) { return IdOf(g, a) < IdOf(g, b); },
      [&](u32 lo, u32 hi) { g.Call(guest::core::routine::SmallSortById, lo, hi); });
}
GUEST_FUNCTION(0x82098C80, SortTypeTableById);

// The slots hold objects here, not type records, and the order comes from each object's type.
// Objects with equal sort texts may change places relative to each other.
void SortObjectsByTypeText(Guest& g, u32 first, s32 count, u32 context) {
  QuickSort(
      g, first, count,
      [&](u32 a, u32 b) {
        return (g.Call(guest::core::routine::TypeTextLess, context, g.Read<u32>(a), g.Read<u32>(b)) & 0xFF) != 0;
      },
      [&](u32 lo, u32 hi) { g.Call(guest::core::routine::SmallSortWithLess, lo, hi, context); });
}
GUEST_FUNCTION(0x82098EE0, SortObjectsByTypeText);

// ---------------------------------------------------------------------------
// The core classes.

GUEST_TYPE_GETTER(0x8209B2D0, {.cache = guest::core::title::kRootObjectType, .id = 1, .name = guest::core::title::kRootObjectName,
                               .sort = guest::core::title::kRootObjectSort});
GUEST_TYPE_GETTER(0x8209B418, {.cache = guest::core::title::kCoreObjectType, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 2,
                               .creator = AddressOf(guest::core::routine::CoreObjectCreate), .name = guest::core::title::kCoreObjectName,
                               .sort = guest::core::title::kCoreObjectSort});
GUEST_TYPE_GETTER(0x8209B488, {.cache = guest::core::title::kSharedBaseType, .parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 3,
                               .name = guest::core::title::kSharedBaseName, .sort = guest::core::title::kSharedBaseSort});
GUEST_TYPE_GETTER(0x8209B4F8, {.cache = guest::core::title::kCoreAuxType, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 4,
                               .name = guest::core::title::kCoreAuxName, .sort = guest::core::title::kCoreAuxSort});
GUEST_TYPE_GETTER(0x8209B628, {.cache = guest::core::title::kCoreClassBType, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 5,
                               .name = guest::core::title::kCoreClassBName, .sort = guest::core::title::kCoreClassBSort});
GUEST_TYPE_GETTER(0x8209B5B8, {.cache = guest::core::title::kClass170Type, .parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 170,
                               .creator = AddressOf(guest::core::routine::Class170Create), .name = guest::core::title::kClass170Name,
                               .sort = guest::core::title::kClass170Sort});
// Gives flags and both words explicitly. A type registered under this one with zeros in those
// places takes over flags 5, the directory and the extension through TypeDescriptorInit.
GUEST_TYPE_GETTER(0x8209D718, {.cache = guest::core::title::kCoreClassCType, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 171,
                               .flags = 5, .creator = AddressOf(guest::core::routine::CoreClassCCreate), .name = guest::core::title::kCoreClassCName,
                               .sort = guest::core::title::kCoreClassCSort, .word_a = guest::core::title::kCoreClassCDirectory,
                               .word_b = guest::core::title::kCoreClassCExtension});
// Names CoreClassC's getter as its element, where the other getters, apart from RootObject's, name
// a parent.
GUEST_COMPANION_TYPE_GETTER(0x8209DCD0, {.cache = guest::core::title::kClass172Type, .element = AddressOf(guest::core::routine::CoreClassCGetType),
                                         .id = 172, .creator = AddressOf(guest::core::routine::Class172Create),
                                         .name = guest::core::title::kClass172Name});
GUEST_TYPE_GETTER(0x8209BFD0, {.cache = guest::core::title::kClass239Type, .parent = AddressOf(guest::core::routine::CoreClassAGetType), .id = 239,
                               .creator = AddressOf(guest::core::routine::Class239Create), .name = guest::core::title::kClass239Name,
                               .sort = guest::core::title::kClass239Sort});
GUEST_TYPE_GETTER(0x8209B338, {.cache = guest::core::title::kCoreClassAType, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 391,
                               .name = guest::core::title::kCoreClassAName, .sort = guest::core::title::kCoreClassASort});
GUEST_TYPE_GETTER(0x8209B3A8, {.cache = guest::core::title::kLanguageTableType, .parent = AddressOf(guest::core::routine::RootObjectGetType),
                               .id = 650, .creator = AddressOf(guest::core::routine::LanguageTableCreate),
                               .name = guest::core::title::kLanguageTableName, .sort = guest::core::title::kLanguageTableSort});

// These ten rows cover the getters above except CoreClassB's.
GUEST_TYPE_VIRTUAL(0x8209C3C8, AddressOf(guest::core::routine::RootObjectGetType));
GUEST_TYPE_VIRTUAL(0x8209C468, AddressOf(guest::core::routine::CoreObjectGetType));
GUEST_TYPE_VIRTUAL(0x8209C470, AddressOf(guest::core::routine::SharedBaseGetType));
GUEST_TYPE_VIRTUAL(0x8209C4C8, address::kCoreAuxGetType);
GUEST_TYPE_VIRTUAL(0x8209C530, AddressOf(guest::core::routine::Class170GetType));
GUEST_TYPE_VIRTUAL(0x8209DBE8, AddressOf(guest::core::routine::CoreClassCGetType));
GUEST_TYPE_VIRTUAL(0x8209DDD8, AddressOf(guest::core::routine::Class172GetType));
GUEST_TYPE_VIRTUAL(0x8209CA68, AddressOf(guest::core::routine::Class239GetType));
GUEST_TYPE_VIRTUAL(0x8209C3D0, AddressOf(guest::core::routine::CoreClassAGetType));
GUEST_TYPE_VIRTUAL(0x8209C418, AddressOf(guest::core::routine::Class650GetType));

// Eight casts: RootObject, CoreClassA and CoreClassB have getters above but no row here.
GUEST_CHECKED_CAST(0x820E65C0, AddressOf(guest::core::routine::CoreObjectGetType));
GUEST_CHECKED_CAST(0x8209C2D8, AddressOf(guest::core::routine::SharedBaseGetType));
GUEST_CHECKED_CAST(0x8209C378, address::kCoreAuxGetType);
GUEST_CHECKED_CAST(0x8209C288, AddressOf(guest::core::routine::Class170GetType));
GUEST_CHECKED_CAST(0x8209DAB8, AddressOf(guest::core::routine::CoreClassCGetType));
GUEST_CHECKED_CAST(0x8209DD48, AddressOf(guest::core::routine::Class172GetType));
GUEST_CHECKED_CAST(0x8209C328, AddressOf(guest::core::routine::Class239GetType));
GUEST_CHECKED_CAST(0x8209C238, AddressOf(guest::core::routine::Class650GetType));

}  // namespace corvale::guest::core

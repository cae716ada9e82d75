// Point, pair and member-link queries.
#include "guest/core/memory.h"
#include "guest/input/queries.h"

#include "guest/core/objects.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {

namespace {

using namespace queries;


// A reference is two consecutive words, the object handle at +0 and the member key at +4. Zero in
// both stands for no reference.
void WriteRef(Guest& g, u32 out, u32 handle, u32 key) {
  g.Write<u32>(out, handle);
  g.Write<u32>(out + 4, key);
}

// Both source words are read as arguments before either is written, so `out` may be the source
// itself.
void CopyRef(Guest& g, u32 out, u32 source) { WriteRef(g, out, g.Read<u32>(source), g.Read<u32>(source + 4)); }

u32 OwnHandle(Guest& g, u32 object) { return object != 0 ? g.Read<u32>(object + offsetof(QueryObject, own_handle)) : 0; }

// The first or the second end of a pair record.
void GetRange(Guest& g, u32 out, u32 record, u32 end, u32 key_field) {
  // The chain test looks at the first end whichever end was asked for, so both ends of a record
  // take the same branch here.
  const bool in_chain = g.Call(guest::core::routine::HandleRefGetPart, record + offsetof(PairRecord, first_end), 0u) != 0;
  // The end stored in the record is copied when the first end gives a part or when both keys are
  // unkeyed. Otherwise the key picks an entry of the manager's array and the reference comes from
  // there: key 3 reads the word at entries + 12, then the two words at +60 and +64 of that entry.
  if (in_chain || (g.Read<s32>(record + offsetof(PairRecord, first_key)) == kUnkeyed && g.Read<s32>(record + offsetof(PairRecord, second_key)) == kUnkeyed)) {
    CopyRef(g, out, record + end);
    return;
  }
  const u32 manager = g.Read<u32>(guest::core::title::kSingletonHolder);
  if (manager != 0) {
    const u32 entries = g.Read<u32>(manager + offsetof(PairManager, key_entries));
    const s32 key = g.Read<s32>(record + key_field);
    // A record with one key unkeyed, or a key past the entries, has no entry.
    if (entries != 0 && key >= 0 && static_cast<u32>(key) < core::CountedArrayCount(g, entries)) {
      const u32 entry = g.Read<u32>(entries + 4 * static_cast<u32>(key));
      if (entry != 0) {
        CopyRef(g, out, entry + offsetof(KeyEntry, entry_reference));
        return;
      }
    }
  }
  // Each failed check above ends here, so `out` is written on every path.
  WriteRef(g, out, 0, 0);
}

// The handle of a room of the tree that holds the point, or 0: a room tree is
// the spatial-node helpers' region tree, whose point query answers through a
// result word.
u32 RoomTreeFindContaining(Guest& g, u32 tree, u32 point) {
  GuestFrame frame(g, 16);
  g.Call(guest::render::routine::RegionTreeFindRegionAtPoint, frame.Locals(), tree, point);
  return g.Read<u32>(frame.Locals());
}

}  // namespace

// The result is a resolved room, not a handle. The hint room is tried first, then up to three
// trees in index order, and the first handle that resolves wins.
u32 QueryFirstLiveObject(Guest& g, u32 room_set, u32 hint_room, u32 point) {
  if (hint_room != 0) {
    GuestFrame frame(g, 16);
    g.Call(guest::render::routine::BoundedRegionHandleIfContains, frame.Locals(), hint_room, point);
    // A hint whose handle resolves to 0 is no failure: the search goes on to the trees.
    const u32 room = core::ResolveHandle(g, g.Read<u32>(frame.Locals()));
    if (room != 0) return room;
  }
  for (u32 i = 0; i < 3; ++i) {
    // The calling thread selects the holder table: the three words from +32 for a registered
    // thread, those at +20, +24 and +28 for others.
    const u32 base = static_cast<u32>(g.Call(guest::objects::routine::IsRegisteredThread)) != 0 ? offsetof(RoomSet, owner_thread_holders) : offsetof(RoomSet, other_thread_holders);
    const u32 holder = g.Read<u32>(room_set + base + 4 * i);
    if (holder == 0) continue;
    const u32 room = core::ResolveHandle(g, RoomTreeFindContaining(g, holder + offsetof(TreeHolder, holder_tree), point));
    if (room != 0) return room;
  }
  return 0;
}
GUEST_FUNCTION(0x820F3A90, QueryFirstLiveObject);

// Binary search, so the array must stay sorted by first key and then second key, with the smaller
// key stored first in each record. Keys 7 and 3 are looked up as (3, 7).
u32 FindPair(Guest& g, u32 manager, u32 key_a, u32 key_b) {
  const s32 low = static_cast<s32>(key_a < key_b ? key_a : key_b);
  const s32 high = static_cast<s32>(key_a < key_b ? key_b : key_a);
  const u32 pairs = g.Read<u32>(manager + offsetof(PairManager, pairs));
  u32 first = 0, last = core::CountedArrayCount(g, pairs);
  // The range is half open. With 5 records the first probe is 2; if that record is too low,
  // `first` becomes 3 and the next probe is 4. An empty array skips the loop and yields 0.
  while (first < last) {
    const u32 middle = first + (last - first) / 2;
    const u32 record = g.Read<u32>(pairs + 4 * middle);
    const s32 k1 = g.Read<s32>(record + offsetof(PairRecord, first_key));
    const s32 k2 = g.Read<s32>(record + offsetof(PairRecord, second_key));
    if (k1 == low && k2 == high) return record;
    if (k1 < low || (k1 == low && k2 < high)) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  return 0;
}

// `not_found` may be 0 when the caller does not want the flag. With no manager the result is 0 and
// the flag byte is left untouched.
u32 LookupPairRecord(Guest& g, u32 ref_a, u32 ref_b, u32 not_found) {
  const u32 manager = g.Read<u32>(guest::core::title::kSingletonHolder);
  if (manager == 0) return 0;
  if (not_found != 0) g.Write<u8>(not_found, 0);
  if (g.Call(guest::world::routine::ObjectHandleFindMember, ref_a, 0u) != 0 && g.Call(guest::world::routine::ObjectHandleFindMember, ref_b, 0u) != 0) {
    // Only the low 16 bits of a member key take part in the pair search: 0x00050003 searches as 3.
    const u32 record =
        FindPair(g, manager, g.Read<u32>(ref_a + 4) & 0xFFFFu, g.Read<u32>(ref_b + 4) & 0xFFFFu);
    if (record != 0) return record;
  }
  // From here the flag is 1, even if the default record is returned, so a caller can tell a
  // default from a real match.
  if (not_found != 0) g.Write<u8>(not_found, 1);
  const u32 fallback = g.Read<u32>(manager + offsetof(PairManager, default_record));
  // A default word with its lowest bit set is not a record address and is answered as 0.
  return (fallback & 1) != 0 ? 0 : fallback;
}
GUEST_FUNCTION(0x820F3690, LookupPairRecord);

// The end and key offsets must belong to the same end, because GetRange answers from one or the
// other. B is the first end, A the second.
void HandleLinkGetRangeB(Guest& g, u32 out, u32 record) { GetRange(g, out, record, offsetof(PairRecord, first_end), offsetof(PairRecord, first_key)); }
GUEST_FUNCTION(0x820F3308, HandleLinkGetRangeB);

void HandleLinkGetRangeA(Guest& g, u32 out, u32 record) { GetRange(g, out, record, offsetof(PairRecord, second_end), offsetof(PairRecord, second_key)); }
GUEST_FUNCTION(0x820F33D8, HandleLinkGetRangeA);

void HandleRefFromMemberIndex(Guest& g, u32 out, u32 object, s32 index) {
  const u32 members = object != 0 ? g.Read<u32>(object + offsetof(QueryObject, members)) : 0;
  // The sign is tested before the cast, as -1 would otherwise become a huge unsigned index. An
  // index out of range, or an empty member word, gives the object's handle with key 0.
  if (index >= 0 && static_cast<u32>(index) < core::CountedArrayCount(g, members)) {
    const u32 member = g.Read<u32>(members + 4 * static_cast<u32>(index));
    WriteRef(g, out, OwnHandle(g, object), member != 0 ? g.Read<u32>(member + offsetof(QueryMember, member_key)) : 0);
    return;
  }
  WriteRef(g, out, OwnHandle(g, object), 0);
}

// Steps from one member to another of the same object. The low half of the key is the member's
// index: key 0x00020005 with delta -1 checks member 5 and returns the key of member 4.
void HandleRefFromMemberOffset(Guest& g, u32 out, u32 object, u32 key, s32 delta) {
  if (key != 0 && object != 0) {
    const u32 members = g.Read<u32>(object + offsetof(QueryObject, members));
    const u32 count = core::CountedArrayCount(g, members);
    const u32 i = key & 0xFFFFu;
    // The sum is made in 64 bits so that index 0 with delta -1 is really negative and fails the
    // range test instead of wrapping.
    const s64 j = s64{i} + delta;
    if (j >= 0 && j < s64{count} && i < count) {
      const u32 member = g.Read<u32>(members + 4 * i);
      const u32 target = g.Read<u32>(members + 4 * static_cast<u32>(j));
      // The whole key must match, so a key with the right index but a different upper half is
      // refused.
      if (member != 0 && g.Read<u32>(member + offsetof(QueryMember, member_key)) == key && target != 0) {
        WriteRef(g, out, OwnHandle(g, object), g.Read<u32>(target + offsetof(QueryMember, member_key)));
        return;
      }
    }
  }
  WriteRef(g, out, OwnHandle(g, object), 0);
}

void RoomSetVisitTrees(Guest& g, u32 room_set, u32 a, u32 b, u32 c, u32 d) {
  // One serial is taken before the loop and shared by all three tree queries, which marks them as
  // one visit.
  const u32 serial = g.Call(guest::objects::routine::NextSerialNumber);
  for (u32 i = 0; i < 3; ++i) {
    const u32 holder = g.Read<u32>(room_set + offsetof(RoomSet, owner_thread_holders) + 4 * i);
    if (holder != 0) g.Call(guest::render::routine::BoundsTreeQuery, holder + offsetof(TreeHolder, holder_tree), a, b, serial, c, d);
  }
}
// The scene is a room set: a pass-draw node draws what its three
// owner-thread trees hold with (render context, word, serial, two words),
// the last the query record the tree tests its nodes against.
GUEST_FUNCTION(0x820F3A20, RoomSetVisitTrees);

// The fields +52, +56, +60, +76 and +92 are left as they are.
u32 SegmentQueryInit(Guest& g, u32 record, u32 owner) {
  // The float constants are moved as raw words, so their bits arrive unchanged.
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(record + 0, owner);
  g.Write<s32>(record + 4, -1);
  g.Write<u32>(record + 8, 0);
  g.Write<u8>(record + 44, 1);
  for (u32 b = 45; b < 48; ++b) g.Write<u8>(record + b, 0);
  g.Write<u32>(record + 48, g.Read<u32>(guest::core::title::kBoxEmptyMin));
  for (u32 offset : {64u, 68u, 72u, 80u, 84u}) g.Write<u32>(record + offset, zero);
  g.Write<u32>(record + 88, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<s32>(record + 96, -1);
  g.Write<s32>(record + 100, -1);
  for (u32 offset = 104; offset <= 120; offset += 4) g.Write<u32>(record + offset, 0);
  return record;
}
GUEST_FUNCTION(0x820F1C48, SegmentQueryInit);

void CastRequestInitRay(Guest& g, u32 request, u32 start, u32 end, u32 group, u8 option) {
  // The header ends with the word at +120, so the ray part from +128 on does not overlap it.
  g.Call(guest::input::routine::SegmentQueryInit, request, group);
  EnterScalarFloatMode(g.ctx);
  for (u32 lane = 0; lane < 16; lane += 4) {
    g.Write<u32>(request + 128 + lane, g.Read<u32>(start + lane));
    g.Write<float>(request + 144 + lane, g.Read<float>(end + lane) - g.Read<float>(start + lane));
  }
  // Normalizes the difference in place, so all its lanes must be written first. From (1, 0, 0) to
  // (4, 4, 0) the difference (3, 4, 0) becomes (0.6, 0.8, 0) and the length is 5.
  const float length = g.Call(guest::math::routine::Vec3Normalize, request + 144);
  g.Write<float>(request + 160, length);
  g.Write<u8>(request + 176, option);
}
GUEST_FUNCTION(0x820F1CD0, CastRequestInitRay);

}  // namespace corvale::guest::input

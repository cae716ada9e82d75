// Collision pairs of the collision world: which pairs are accepted, the
// surfaces of their sides, the clustering of a pair's contacts and the
// records handed to the contact solver, the walk over a Class556 box tree,
// the pair step and the world's pass over its ring of pairs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "guest/core/memory.h"
#include "guest/kit/log_once.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/physics/vector_accumulator.h"
#include "guest/render/collision_world.h"
#include "guest/render/pair_surfaces.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render::collision {

namespace {

float F(Guest& g, u32 address) { return g.Read<float>(address); }
// The zero comes from the title's data in guest memory, not from a literal; fills, comparisons and
// the fallback lever all go through it.
float Zero(Guest& g) { return F(g, guest::core::title::kFloatZero); }

// Pair and Body give references into guest memory rather than snapshots, so a field read after a
// guest call sees what that call wrote.
const PairNode& Pair(Guest& g, u32 pair) { return g.At<PairNode>(pair); }
const CollisionBody& Body(Guest& g, u32 body) { return g.At<CollisionBody>(body); }
u32 Flags(Guest& g, u32 body) { return Body(g, body).flags; }

// The index is not checked here. Callers pass an index below the capped contact count or one read
// back from a cluster's member list.
u32 Contact(u32 list, u32 index) {
  return list + static_cast<u32>(offsetof(ContactList, contacts)) + static_cast<u32>(sizeof(ListedContact)) * index;
}
// The second feature key is the word of the contact's four tag bytes.
u32 SecondKey(Guest& g, u32 contact) { return g.Read<u32>(contact + offsetof(ListedContact, tag_a)); }

// A solver entry whose float arguments come after seven or eight integer
// ones: the integers go by the position rule, the floats into f1 and f2,
// widened in the scalar mode (the entry before may have left the vector
// mode, which would take a denormal as zero).
template <class... Ints>
u32 CallSolverEntry(Guest& g, u32 address, float f1, float f2, Ints... ints) {
  // The order matters: the mode is switched first, the fence then holds both floats behind the
  // switch, and the widening to double follows. A denormal widened ahead of the switch could reach
  // the solver as zero.
  EnterScalarFloatMode(g.ctx);
  guest::detail::FloatModeFence(f1, f2);
  g.ctx.f[1] = static_cast<double>(f1);
  g.ctx.f[2] = static_cast<double>(f2);
  // Arguments that belong on the stack are not passed here. The caller must have stored them with
  // WriteStackArgument just before, or the entry reads whatever the argument area last held.
  return g.CallAt<u32>(address, ints...);
}

u32 Cluster(u32 clusters, u32 i) { return clusters + static_cast<u32>(sizeof(ContactCluster)) * i; }

// A record from the contact record pool (virtual slot 4 with size, 0, 0, -1).
u32 AllocRecord(Guest& g, u32 size) {
  const u32 allocator = g.Read<u32>(guest::core::title::kContactRecordAllocator);
  // Without an allocator the answer is 0, the same as a failed allocation, so callers have one
  // test for both.
  if (allocator == 0) return 0;
  return g.CallVirtual<u32>(allocator, world_record::kAllocSlot, size, 0u, 0u, 0xFFFFFFFFu);
}

// Replaces the masked state bits and keeps the rest of the halfword. low_bits must lie within the
// mask, since bits outside it would be merged into the part that is meant to be kept.
void SetState(Guest& g, u32 state_address, u16 low_bits) {
  g.Write<u16>(state_address, static_cast<u16>((g.Read<u16>(state_address) & ~pair::kStateMask) | low_bits));
}

}  // namespace

// Writes the second side's key pair at out and returns that address. The acceptance test passes
// index -1, the contact response passes the part id.
u32 CollisionPairGetSecondSurfaceKey(Guest& g, u32 out, u32 pair, s32 index) {
  SideSurfaceKey(g, PairSide::kSecond, out, pair, index);
  return out;
}
GUEST_FUNCTION(0x82139258, CollisionPairGetSecondSurfaceKey);

u32 CollisionPairGetSecondSurface(Guest& g, u32 pair, s32 index) { return SideSurface(g, PairSide::kSecond, pair, index); }
GUEST_FUNCTION(0x82139378, CollisionPairGetSecondSurface);

// ---- Acceptance -------------------------------------------------------------

namespace {

// Flagged and Category read the surface without a null test, so callers rule out 0 first.
bool Flagged(Guest& g, u32 surface) { return (g.At<Surface>(surface).flags & 1) != 0; }
u32 Category(Guest& g, u32 surface) { return g.At<Surface>(surface).category; }

// The surface object that a side's key pair names (0 for none).
u32 KeyedSurface(Guest& g, u32 key) {
  return g.Call(guest::world::routine::ObjectHandleFindMember, Ptr<core::HandleRef>(key), s32{0});
}

// An owner's exclusion link names the other owner or relates to it. A body
// without an owner has no link.
bool Excludes(Guest& g, u32 owner, u32 other) {
  if (owner == 0) return false;
  const u32 link = g.At<BodyOwner>(owner).exclusion;
  if (link == 0) return false;
  // The direct match is tested first, so the chain is walked when the link names some other
  // object.
  return link == other || g.Call(guest::objects::routine::IsInLinkChain, link, other) != 0;
}

// Tests the bit of body_address's mask that the other body's group selects. The group is reduced
// to six bits: group 5 or 69 tests bit 5, while group 35 gives shift 35 and is refused. The range
// test must come before the shift, because shifting a 32-bit value by 32 or more is undefined in
// C++.
bool GroupAccepts(Guest& g, u32 body_address, u32 other) {
  const u32 shift = Body(g, other).group & 63;
  return shift < 32 && ((Body(g, body_address).group_mask >> shift) & 1) != 0;
}

// Marks the pair as report only. The response then writes no solver records for it but still
// dispatches its impacts.
void MarkFlagged(Guest& g, u32 pair) {
  g.Write<u16>(pair + offsetof(PairNode, flags), static_cast<u16>(Pair(g, pair).flags | pair::kReportOnly));
}

}  // namespace

// Decides whether a pair may produce contacts, from the bodies' flags, the surfaces of both sides,
// the groups and the owners' exclusion links. The tests run in that order and the first refusal
// ends them. Accepting a flagged surface also changes the pair, by marking it report only.
bool CollisionPairShouldCollide(Guest& g, u32 pair) {
  const u32 a = Pair(g, pair).first, b = Pair(g, pair).second;
  GuestFrame frame(g, 16);
  const u32 key = frame.Locals();
  const u32 fa = Flags(g, a);
  // A pair without a second body takes a shorter path: the first body's own flags decide, its
  // category mask applies whether or not kApplyMask is set, and no group or exclusion test
  // follows.
  if (b == 0) {
    if ((fa & body::kTakesContacts) == 0 || (fa & body::kContactsOff) != 0) return false;
    g.Call(guest::render::routine::CollisionPairGetSecondSurfaceKey, key, pair, s32{-1});
    const u32 y = KeyedSurface(g, key);
    const u32 w = g.Call(guest::world::routine::ContactReportResolveObject, pair, s32{-1});
    const u32 z = g.Call(guest::render::routine::CollisionPairGetSecondSurface, pair, s32{-1});
    if (w == 0 || z == 0) return false;
    if ((Body(g, a).category_mask & Category(g, z)) == 0) return false;
    // No keyed surface on the second side means there is no surface flag to test, so the pair is
    // accepted as it stands.
    if (y == 0) return true;
    // A body that accepts flagged surfaces keeps the pair but turns it report only when the
    // surface is flagged; another body refuses a flagged surface outright.
    if ((fa & body::kAcceptsFlagged) != 0) {
      if (Flagged(g, y)) MarkFlagged(g, pair);
      return true;
    }
    return !Flagged(g, y);
  }
  const u32 fb = Flags(g, b);
  // With the flags joined, one body that takes contacts is enough for the pair, and one body with
  // contacts off is enough to refuse it.
  const u32 f = fa | fb;
  if ((f & body::kTakesContacts) == 0 || (f & body::kContactsOff) != 0) return false;
  // The two key pairs take eight bytes each, the first side's at key and the second side's at key
  // + 8, which fills the 16-byte frame.
  g.Call(guest::input::routine::CollisionPairGetFirstSurfaceKey, key, pair, s32{-1});
  const u32 x = KeyedSurface(g, key);
  g.Call(guest::render::routine::CollisionPairGetSecondSurfaceKey, key + 8, pair, s32{-1});
  const u32 y = KeyedSurface(g, key + 8);
  const u32 w = g.Call(guest::world::routine::ContactReportResolveObject, pair, s32{-1});
  const u32 z = g.Call(guest::render::routine::CollisionPairGetSecondSurface, pair, s32{-1});
  if (w == 0 || z == 0) return false;
  // The masks are applied crosswise: the first body's mask against the second side's category, the
  // second body's against the first side's. A body without kApplyMask skips its half of the test.
  if ((fa & body::kApplyMask) != 0 && (Body(g, a).category_mask & Category(g, z)) == 0) return false;
  if ((fb & body::kApplyMask) != 0 && (Body(g, b).category_mask & Category(g, w)) == 0) return false;
  // A flagged surface needs the consent of the body on the other side. Once these two lines are
  // passed, a flagged surface that remains has been accepted.
  if (x != 0 && (fb & body::kAcceptsFlagged) == 0 && Flagged(g, x)) return false;
  if (y != 0 && (fa & body::kAcceptsFlagged) == 0 && Flagged(g, y)) return false;
  if ((y != 0 && (fa & body::kAcceptsFlagged) != 0 && Flagged(g, y)) ||
      (x != 0 && (fb & body::kAcceptsFlagged) != 0 && Flagged(g, x))) {
    MarkFlagged(g, pair);
  }
  const u32 owner_a = Body(g, a).surface_owner, owner_b = Body(g, b).surface_owner;
  // Groups matter between bodies of the same owner, which includes two bodies that have none. Both
  // directions must accept, so one cleared mask bit is enough to refuse the pair.
  if (owner_a == owner_b && (!GroupAccepts(g, a, b) || !GroupAccepts(g, b, a))) return false;
  // The link is tested from both owners, because either one may name the other without being named
  // in return.
  if (Excludes(g, owner_a, owner_b)) return false;
  return !Excludes(g, owner_b, owner_a);
}
GUEST_FUNCTION(0x821394A8, CollisionPairShouldCollide);

// ---- Contact response -------------------------------------------------------

namespace {

// Locals of a response: the two key pairs, three vectors, the lever float and
// the ten clusters.
struct ResponseLocals {
  u32 keys, negated, direction, axis, lever, clusters;
  explicit ResponseLocals(u32 base)
      : keys(base), negated(base + 16), direction(base + 32), axis(base + 48), lever(base + 64), clusters(base + 80) {}
  // 16 bytes of keys, three 16-byte vectors and a 16-byte slot for the lever float make 80. The
  // lever's slot is padded so that the clusters start at a multiple of 16 from the base.
  static constexpr u32 kSize = 80 + cluster::kArraySize * sizeof(ContactCluster);
};

// What the record builders share about one response. b is 0 for a pair without a second body,
// response is the looked-up pair record, and match holds bit 1 when the first body reacts to the
// second surface and bit 2 for the reverse.
struct ResponseSides {
  u32 a, b, context, response;
  u16 match;
  float step;
};

// Negates by flipping bits with the sign mask, so no rounding takes place. The source vector is
// left alone, which matters because contact and cluster normals are read again later.
void StoreNegated(Guest& g, u32 out, u32 vector) {
  math::Store(g, out, math::Xor(math::Load(g, vector), math::Load(g, guest::core::title::kSignMask)));
}

// Must run before clustering, since the frame's memory is not assumed to be clear. Three lanes of
// each of the three vectors are zeroed; the member indices are not, as a count of 0 keeps them
// from being read.
void InitClusters(Guest& g, u32 clusters) {
  const float zero = Zero(g);
  for (u32 i = 0; i < cluster::kArraySize; ++i) {
    const u32 c = Cluster(clusters, i);
    for (const u32 v : {0u, 16u, 32u}) {
      for (u32 lane = 0; lane < 3; ++lane) g.Write<float>(c + v + 4 * lane, zero);
    }
    g.Write<u32>(c + offsetof(ContactCluster, record), 0);
    g.Write<float>(c + offsetof(ContactCluster, depth), zero);
    g.Write<s32>(c + offsetof(ContactCluster, count), 0);
    g.Write<u8>(c + offsetof(ContactCluster, finished), 0);
    g.Write<u8>(c + offsetof(ContactCluster, match), 0);
  }
}

// The add takes its float argument in either mode, so the clustering stays
// in the vector mode that the facing tests and the adds work in.
void AddToCluster(Guest& g, u32 c, u32 contact, u32 index) {
  // The index is the contact's place in the list. The record builders later use the cluster's
  // member entries to find the contact again.
  g.CallBodyInEitherMode<&objects::physics::VectorAccumulatorAdd>(
      guest::objects::routine::VectorAccumulatorAdd, c, contact + offsetof(ListedContact, normal),
      contact + offsetof(ListedContact, first_point), contact + offsetof(ListedContact, second_point),
      F(g, contact + offsetof(ListedContact, depth)), index);
}

bool Accepts(Guest& g, u32 c, u32 contact) { return g.Call(guest::objects::routine::VectorAccumulatorIsFacing, c, contact) != 0; }

// Groups the contacts; answers the number of clusters used and the deepest
// penetration.
u32 ClusterContacts(Guest& g, u32 list, u32 n, u32 clusters, u16 match, float& deepest) {
  // Cluster 0 counts as used from the start, which holds because the caller returns early on an
  // empty list. Say the contacts face A, B, A: the first joins cluster 0, the second opens cluster
  // 1 and used becomes 2, and the third is refused by cluster 1, goes back to cluster 0 and leaves
  // used at 2.
  u32 used = 1, current = 0;
  for (u32 k = 0; k < n; ++k) {
    const u32 contact = Contact(list, k);
    float depth = F(g, contact + offsetof(ListedContact, depth));
    // The add of the previous pass can leave the vector mode on, where a denormal depth would
    // compare as zero, so the mode is set again on every pass.
    EnterScalarModeToCompare(g.ctx, depth, deepest);
    if (depth > deepest) deepest = depth;
    // The current cluster is asked first, so a run of contacts that face alike stays together
    // without a search.
    if (Accepts(g, Cluster(clusters, current), contact)) {
      AddToCluster(g, Cluster(clusters, current), contact, k);
      continue;
    }
    // The limit is tested after the current cluster has been asked. With the limit reached, a
    // contact can still join the current cluster, but the other clusters are not searched for it.
    if (used >= cluster::kMaxUsed) continue;  // nine in use: dropped
    // While one cluster is in use, current is 0, so the contact it refused opens cluster 1 without
    // a facing test.
    u32 target = current + 1;
    if (used != 1) {
      // The search starts at cluster 0 and takes the first that accepts, so lower clusters win
      // over higher ones. The current one is skipped because it has just refused.
      for (target = 0; target < cluster::kArraySize; ++target) {
        if (target != current && Accepts(g, Cluster(clusters, target), contact)) break;
      }
    }
    const u32 t = Cluster(clusters, target);
    // The count must be read before the add below: 0 means that the target is being opened, while
    // a cluster that already has members does not raise used.
    if (g.Read<s32>(t + offsetof(ContactCluster, count)) == 0) ++used;
    g.Write<u8>(t + offsetof(ContactCluster, match), static_cast<u8>(match));
    current = target;
    AddToCluster(g, t, contact, k);
  }
  return used;
}

// One of the pair's record lists: its head and count in the pair, the
// records' next link and the most it holds.
struct RecordList {
  // These are offsets, not addresses: head and count are offsets into the pair, next is an offset
  // into the record. This lets one push routine serve both record types.
  u32 head, count, next;
  u16 most;
};
constexpr RecordList kPersistentList{offsetof(PairNode, persistent_head), offsetof(PairNode, persistent_count),
                                     offsetof(PersistentContact, next), pair::kMaxPersistent};
constexpr RecordList kPartList{offsetof(PairNode, part_head), offsetof(PairNode, part_count), offsetof(PartContact, next),
                               pair::kMaxPartContacts};

// A new record goes on the front of its list while the list holds fewer
// than its most; else it is freed again and 0 is carried.
u32 PushOrFree(Guest& g, u32 pair, u32 record, const RecordList& list) {
  // The limit itself is already full. With a most of 127, a count of 126 takes the record and
  // becomes 127, while a count of 127 frees it. After the free the record's address must not be
  // used, hence the 0.
  const u16 count = g.Read<u16>(pair + list.count);
  if (count >= list.most) {
    g.Call(guest::core::routine::FreeToOwningHeap, record);
    return 0;
  }
  // The old head has to be saved in the record before the head is overwritten, or the rest of the
  // list would be lost.
  g.Write<u32>(record + list.next, g.Read<u32>(pair + list.head));
  g.Write<u32>(pair + list.head, record);
  g.Write<u16>(pair + list.count, static_cast<u16>(count + 1));
  return record;
}

// The pair's persistent record for a contact: found and confirmed, or a new
// one pushed while the pair holds fewer than 127 (else freed: 0).
u32 PersistentFor(Guest& g, u32 pair, u32 contact) {
  // Both keys are read once and serve the search as well as the new record, so a record made here
  // can be found again under the same keys.
  const u32 key_first = g.Read<u32>(contact + offsetof(ListedContact, key_first)), key_second = SecondKey(g, contact);
  const u32 found = g.Call(guest::objects::routine::BodyContactFindPoint, pair, key_first, key_second);
  if (found != 0) {
    SetState(g, found + offsetof(PersistentContact, state), pair::kConfirmed);
    return found;
  }
  const u32 record = AllocRecord(g, sizeof(PersistentContact));
  if (record == 0) return 0;
  // A new record starts unconfirmed (state 0), as new part records do.
  g.Write<u32>(record + offsetof(PersistentContact, value), g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u32>(record + offsetof(PersistentContact, key_first), key_first);
  g.Write<u32>(record + offsetof(PersistentContact, key_second), key_second);
  g.Write<u16>(record + offsetof(PersistentContact, state), 0);
  return PushOrFree(g, pair, record, kPersistentList);
}

// Finds an unconfirmed record of this part and confirms it, or pushes a new one. Confirmed records
// are passed over: with one unconfirmed record of part 7 and two clusters, the first cluster
// confirms and takes it, and the second finds no match and gets a new record. The answer is 0 when
// allocation fails or the list is full.
u32 PartRecordFor(Guest& g, u32 pair, u32 part_id) {
  for (u32 r = Pair(g, pair).part_head; r != 0; r = g.At<PartContact>(r).next) {
    const PartContact& p = g.At<PartContact>(r);
    if ((p.state & pair::kConfirmed) == 0 && p.part_id == part_id) {
      SetState(g, r + offsetof(PartContact, state), pair::kConfirmed);
      return r;
    }
  }
  const u32 record = AllocRecord(g, sizeof(PartContact));
  if (record == 0) return 0;
  // Clearing comes before the id and state are written. The cleared words include the one at
  // offset 12, whose address is later handed to the linear row.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(record + 4 * i, 0);
  g.Write<u32>(record + offsetof(PartContact, part_id), part_id);
  g.Write<u16>(record + offsetof(PartContact, state), 0);
  return PushOrFree(g, pair, record, kPartList);
}

// Writes the deepest penetration into a record that the owner picks by the body's group. The step
// relies on a body that takes contacts having an owner that answers with a record, as neither is
// tested here.
void TellOwners(Guest& g, const ResponseSides& s, float deepest) {
  for (const u32 b : {s.a, s.b}) {
    if (b == 0 || (Flags(g, b) & body::kTakesContacts) == 0) continue;
    const u32 record = g.CallVirtual<u32>(Body(g, b).owner, body::kOwnerDepthRecordSlot, u32{Body(g, b).group});
    g.Write<float>(record + 32, deepest);
  }
}

// Answers the smallest of the default limit and the limits of the bodies that bring their own.
// With a default of 10 and body limits of 4 and 6 it gives 4; a body limit of 12 would leave 10 in
// force.
float ContactLimit(Guest& g, const ResponseSides& s) {
  math::Scalar(g);
  float limit = F(g, guest::input::title::kDefaultLimit);
  for (const u32 b : {s.a, s.b}) {
    if (b == 0 || (Flags(g, b) & body::kOwnerLimit) == 0) continue;
    // The limit is reached through the owner: the pointer at owner + 12, then the pointer at 240
    // in that object, then the float at 124. The flag tested above is what stands for this chain
    // being present.
    const u32 holder = g.Read<u32>(g.Read<u32>(Body(g, b).owner + 12) + 240);
    const float v = F(g, holder + 124);
    if (v < limit) limit = v;
  }
  return limit;
}

// Point records for every member, then a cluster record per cluster.
void AddPointAndClusterRecords(Guest& g, const GuestFrame& frame, const ResponseLocals& l, const ResponseSides& s,
                               u32 pair, u32 list, u32 used, float limit) {
  // Point records for the members of all clusters are built before the first cluster record, so
  // the order in which rows reach the solver does not depend on how members are spread over
  // clusters.
  for (u32 i = 0; i < used; ++i) {
    const u32 c = Cluster(l.clusters, i);
    const s32 count = g.Read<s32>(c + offsetof(ContactCluster, count));
    for (s32 j = 0; j < count; ++j) {
      const u32 contact = Contact(list, g.Read<u32>(c + offsetof(ContactCluster, members) + 4 * static_cast<u32>(j)));
      // This may be 0 when no record could be had. The row is still built, with 0 passed on in
      // place of the record.
      const u32 persistent = PersistentFor(g, pair, contact);
      // One frame vector is reused for every negated normal, so it has to be filled again before
      // each solver call.
      StoreNegated(g, l.negated, contact + offsetof(ListedContact, normal));
      WriteStackArgument(g, frame, 8, persistent);
      WriteStackArgument(g, frame, 9, u32{s.match});
      WriteStackArgument(g, frame, 10, u32{0});
      const u32 record = CallSolverEntry(g, AddressOf(guest::world::routine::BuildContactNormalRow), s.step, limit, s.context, s.a,
                                         s.b, s.response, l.negated, contact + offsetof(ListedContact, first_point),
                                         contact + offsetof(ListedContact, second_point));
      // The first member's solver record stands for the whole cluster. If it is 0, the axis and
      // spread pass skips the cluster.
      if (j == 0) g.Write<u32>(c + offsetof(ContactCluster, record), record);
    }
  }
  for (u32 i = 0; i < used; ++i) {
    const u32 c = Cluster(l.clusters, i);
    // From here on the cluster's own normal, points and depth are used instead of a member's, so
    // the clusters must have been finished before this routine runs.
    StoreNegated(g, l.negated, c + offsetof(ContactCluster, normal));
    WriteStackArgument(g, frame, 8, u32{s.match});
    g.Call(guest::world::routine::BuildPenetrationRow, s.context, s.a, s.b, l.negated,
           c + offsetof(ContactCluster, first_point), c + offsetof(ContactCluster, second_point), s.step,
           F(g, c + offsetof(ContactCluster, depth)));
  }
}

// Length of p - q over three lanes. The subtraction and dot product are vector work; the switch to
// scalar mode has to come before the root.
float Distance(Guest& g, u32 p, u32 q) {
  const Vec128 d = math::Sub(g, math::Load(g, p), math::Load(g, q));
  const float square = math::Dot3(g, d, d);
  math::Scalar(g);
  return static_cast<float>(SquareRootSingle(square));
}

// Asks a body's shape whether its contacts need an axis record. The slot is zeroed before each
// question, so a value written for the first body is not seen by the second. A missing body
// answers no.
bool AsksLever(Guest& g, u32 body_address, u32 lever) {
  if (body_address == 0) return false;
  g.Write<u32>(lever, g.Read<u32>(guest::core::title::kFloatZero));
  // The answer is a byte in a 32-bit register, so the upper bits are masked off before the test.
  return (g.CallVirtual<u32>(Body(g, body_address).shape, body::kShapeLeverSlot, lever) & 0xFF) != 0;
}

// Distance of the point from the body's position, measured along the normal and without sign. An
// offset of (3, 4, 0) with the normal (0, 1, 0) gives 4.
float Lever(Guest& g, u32 point, u32 body_address, u32 normal) {
  const Vec128 d = math::Sub(g, math::Load(g, point), math::Load(g, body_address + body::kPosition));
  const float dot = math::Dot3(g, d, math::Load(g, normal));
  math::Scalar(g);
  return std::fabs(dot);
}

// Axis and spread records of the clusters that have a solver record.
void AddAxisAndSpreadRecords(Guest& g, const GuestFrame& frame, const ResponseLocals& l, const ResponseSides& s,
                             u32 pair, u32 list, u32 used, u32 part_id) {
  const float lower = F(g, s.response + offsetof(PairResponse, lower_bound));
  for (u32 i = 0; i < used; ++i) {
    const u32 c = Cluster(l.clusters, i);
    const u32 first_record = g.Read<u32>(c + offsetof(ContactCluster, record));
    // No solver record means there is nothing for the further rows to refer to. The test also
    // guards the division below: a record is set from a first member, so count is at least 1 past
    // this line.
    if (first_record == 0) continue;
    // The part record is fetched once per cluster, ahead of the lever question, because both the
    // linear row and the friction rows use it.
    const u32 part = PartRecordFor(g, pair, part_id);
    const s32 count = g.Read<s32>(c + offsetof(ContactCluster, count));
    const u32 mean_first = c + offsetof(ContactCluster, first_point), mean_second = c + offsetof(ContactCluster, second_point);
    math::Scalar(g);
    // The spread is the mean distance of the members' first points from the cluster's mean point.
    // Distances 1 and 3 give 2; with a lower bound of 2.5 the value passed on is 2.5. A cluster of
    // one contact typically has almost no spread, so the bound decides.
    float spread = Zero(g);
    for (s32 j = 0; j < count; ++j) {
      const u32 contact = Contact(list, g.Read<u32>(c + offsetof(ContactCluster, members) + 4 * static_cast<u32>(j)));
      const float d = Distance(g, mean_first, contact + offsetof(ListedContact, first_point));
      spread = spread + d;
    }
    spread = spread / static_cast<float>(count);
    const float f = spread > lower ? spread : lower;
    // The stack arguments are written anew right before each solver call, because guest calls made
    // in between may use the same argument area.
    const auto stack = [&] {
      WriteStackArgument(g, frame, 8, u32{s.match});
      WriteStackArgument(g, frame, 9, first_record);
      WriteStackArgument(g, frame, 10, static_cast<u32>(count));
    };
    // The second body is asked when the first says no; one yes is enough for the axis record.
    if (AsksLever(g, s.a, l.lever) || AsksLever(g, s.b, l.lever)) {
      const u32 normal = c + offsetof(ContactCluster, normal);
      const float a = Lever(g, mean_first, s.a, normal);
      // Without a second body its lever counts as zero, so the sum below is the first body's lever
      // alone.
      const float b = s.b != 0 ? Lever(g, mean_second, s.b, normal) : Zero(g);
      if (count == 2) {
        math::Store(g, l.direction,
                    math::Sub(g, math::Load(g, Contact(list, 0) + offsetof(ListedContact, first_point)),
                              math::Load(g, Contact(list, 1) + offsetof(ListedContact, first_point))));
      } else {
        // Otherwise the direction is the velocity of the first body relative to the second, or the
        // first body's own velocity when it has no partner.
        Vec128 v = math::Load(g, s.a + offsetof(CollisionBody, velocity));
        if (s.b != 0) v = math::Sub(g, v, math::Load(g, s.b + offsetof(CollisionBody, velocity)));
        math::Store(g, l.direction, v);
      }
      // Normalizes the direction in place and returns the length it had before, which is what the
      // zero test below needs.
      const float length = math::Normalize(g, l.direction);
      math::Scalar(g);
      // A zero length leaves no direction to build an axis from, so the linear row is left out.
      // The friction rows below are still added.
      if (length != Zero(g)) {
        // The permuted products form the cross product of normal and direction, an axis at right
        // angles to both. For normal (0, 0, 1) and direction (1, 0, 0) the result is (0, 1, 0).
        const Vec128 n = math::Load(g, normal), t = math::Load(g, l.direction);
        const Vec128 w = math::Sub(g, math::Mul(g, math::Permute(g, n, guest::core::title::kRotateYzx), math::Permute(g, t, guest::core::title::kRotateZxy)),
                                   math::Mul(g, math::Permute(g, n, guest::core::title::kRotateZxy), math::Permute(g, t, guest::core::title::kRotateYzx)));
        math::Store(g, l.axis, w);
        math::Scalar(g);
        const float sum = a + b;
        stack();
        // The summed levers are held to at least the response's lower bound. Part record 0 must be
        // passed as 0; adding 12 to it would turn "no record" into an address.
        CallSolverEntry(g, AddressOf(guest::world::routine::BuildLinearRow), sum > lower ? sum : lower, 0.0f,
                        s.context, s.a, s.b, s.response, l.axis, mean_first, mean_second, part != 0 ? part + u32{12} : u32{0});
      }
    }
    // The negated normal is set here for the friction rows, which are built for each cluster with
    // a solver record whether or not an axis was asked for.
    StoreNegated(g, l.negated, c + offsetof(ContactCluster, normal));
    stack();
    CallSolverEntry(g, AddressOf(guest::world::routine::BuildFrictionRows), f, 0.0f, s.context, s.a, s.b,
                    s.response, l.negated, mean_first, mean_second, part);
  }
}

}  // namespace

// The list's count is trusted to at most the list's 32 contacts.
u8 CollisionPairRespondToContacts(Guest& g, u32 pair, u32 list, u32 context, u32, u32 part_id, float step) {
  // The cap keeps later reads inside the list's contact array, whatever the count word says. An
  // empty list ends here, before a frame is made or an impact reported.
  const u32 n = std::min<u32>(g.At<ContactList>(list).count, world::collision::contact_list::kCapacity);
  if (n == 0) return 0;
  GuestFrame frame(g, ResponseLocals::kSize);
  const ResponseLocals l(frame.Locals());
  const s32 index = static_cast<s32>(part_id);
  g.Call(guest::input::routine::CollisionPairGetFirstSurfaceKey, l.keys, pair, index);
  g.Call(guest::render::routine::CollisionPairGetSecondSurfaceKey, l.keys + 8, pair, index);
  const u32 first_surface = g.Call(guest::world::routine::ContactReportResolveObject, pair, index);
  const u32 second_surface = g.Call(guest::render::routine::CollisionPairGetSecondSurface, pair, index);
  // Both sides must have a surface, since their categories are read below without a null test.
  if (first_surface == 0 || second_surface == 0) return 0;
  ResponseSides s{Pair(g, pair).first, Pair(g, pair).second, context, 0, 0, step};
  // Each body's react mask is tested against the surface of the other side. If both react, match
  // is 1 | 2 = 3; a pair without a second body can reach 1 at most.
  if ((Body(g, s.a).react_mask & Category(g, second_surface)) != 0) s.match |= 1;
  if (s.b != 0 && (Body(g, s.b).react_mask & Category(g, first_surface)) != 0) s.match |= 2;
  s.response = g.Call(guest::input::routine::LookupPairRecord, l.keys, l.keys + 8, 0u);
  // A pair of surfaces without a response record ends here, so it gets neither solver records nor
  // an impact report.
  if (s.response == 0) return 0;

  InitClusters(g, l.clusters);
  math::Scalar(g);
  float deepest = Zero(g);
  const u32 used = ClusterContacts(g, list, n, l.clusters, s.match, deepest);
  // Finishing has to wait until the last contact is added and must come before the record builders
  // and the impact report, which read the clusters.
  for (u32 i = 0; i < used; ++i) g.Call(guest::objects::routine::VectorAccumulatorFinish, Cluster(l.clusters, i));

  u8 result = 0;
  // A report-only pair skips the owners' depth and all solver records and answers 0, yet still
  // reaches the impact report at the end.
  if ((Pair(g, pair).flags & pair::kReportOnly) == 0) {
    TellOwners(g, s, deepest);
    const float limit = ContactLimit(g, s);
    // This must run before the axis and spread records, because it stores the solver record that
    // they look for in each cluster.
    AddPointAndClusterRecords(g, frame, l, s, pair, list, used, limit);
    math::Scalar(g);
    // One body with the flag is enough to suppress the axis and spread records for the pair.
    const bool no_axis = (Flags(g, s.a) & body::kNoAxisRecords) != 0 || (s.b != 0 && (Flags(g, s.b) & body::kNoAxisRecords) != 0);
    if (F(g, s.response + offsetof(PairResponse, threshold)) > Zero(g) && !no_axis) {
      AddAxisAndSpreadRecords(g, frame, l, s, pair, list, used, part_id);
    }
    result = 1;
  }
  // Impacts are reported last and for report-only pairs too, so the return value tells whether
  // solver records were handed out, not whether there was an impact.
  g.Call(guest::world::routine::ContactReportDispatchImpacts, pair, l.clusters, s32(used), l.keys, l.keys + 8);
  return result;
}
GUEST_FUNCTION(0x82139760, CollisionPairRespondToContacts);

// ---- The Class556 box tree ----------------------------------------------------

namespace {

namespace m = world::collision;

constexpr u32 kTreeStackSize = 256;  // the frame's stack: trees must not need more
constexpr u32 kMaxNodeVisits = 3;    // a tree whose links cycle ends here
constexpr u32 kDirectParts = 10;     // fewer parts are tested one by one
constexpr u32 kChildBits = 0xE0000000u, kChildIndexMask = 0x1FFFFFFFu;
constexpr u16 kLeafEnd = m::mesh::kPartCountFlag;
constexpr u32 kInside = 2;  // BoxesOverlap: one box wholly inside the other

struct TreeArrays {
  u32 boxes = 0, box_count = 0, nodes = 0, node_count = 0, parts = 0, part_count = 0;
};

// A null array counts as empty, so the index tests below refuse each index into it and no address
// is formed from a null base.
u32 CountOf(Guest& g, u32 array) { return array != 0 ? core::CountedArrayCount(g, array) : 0; }

TreeArrays ReadTree(Guest& g, u32 shape) {
  const m::CollisionMesh& s = g.At<m::CollisionMesh>(shape);
  TreeArrays t;
  t.boxes = s.part_boxes;
  t.nodes = s.tree_nodes;
  t.parts = s.parts;
  t.box_count = CountOf(g, t.boxes);
  t.node_count = CountOf(g, t.nodes);
  t.part_count = CountOf(g, t.parts);
  return t;
}

// Box `index`, or 0 past the box array.
u32 TreeBox(const TreeArrays& t, u32 index) { return index < t.box_count ? t.boxes + m::mesh::kBoxSize * index : 0; }
// The index is not checked here. The direct loop and the leaf walk both keep it below part_count.
u32 PartAt(const TreeArrays& t, u32 k) { return t.parts + static_cast<u32>(sizeof(m::MeshPart)) * k; }
u32 PartBox(Guest& g, const TreeArrays& t, u32 k) { return TreeBox(t, g.At<m::MeshPart>(PartAt(t, k)).box); }

// Carries what stays the same while the parts of one tree are tested. temp and list are frame
// storage reused for every part, and result becomes 1 once a part's response answers nonzero and
// is not cleared again.
struct TreeCollide {
  Guest& g;
  u32 pair, context, a, b, shape, temp, list;
  float step;
  u8 result = 0;

  void Part(u32 k) {
    // The scratch pair starts from zeros for each part, so a mark that the acceptance test set for
    // an earlier part does not carry over. The part index goes into word_b, which makes the test
    // concern this one part.
    std::memset(g.base + temp, 0, sizeof(PairNode));
    g.Write<u32>(temp + offsetof(PairNode, first), a);
    g.Write<u32>(temp + offsetof(PairNode, second), b);
    g.Write<u32>(temp + offsetof(PairNode, word_a), Pair(g, pair).word_a);
    g.Write<u32>(temp + offsetof(PairNode, word_b), k);
    if (!g.Call(guest::render::routine::CollisionPairShouldCollide, temp)) return;
    // The contact list is shared by the parts, so its count and flags are reset before the shape
    // fills it; contacts of the previous part would otherwise be answered twice.
    g.Write<u8>(list + offsetof(ContactList, separated), 0);
    g.Write<u8>(list + offsetof(ContactList, flag), 0);
    g.Write<u32>(list + offsetof(ContactList, count), 0);
    const u32 reported = g.CallVirtual<u32>(Body(g, a).shape, body::kShapeContactsSlot, shape, u32{Pair(g, pair).word_a},
                                            k, a, b, list);
    if ((reported & 0xFF) == 0) return;
    if (g.Call(guest::render::routine::CollisionPairRespondToContacts, pair, list, context, 0u, k, step) != 0) result = 1;
  }
};

// A part without a box counts as not overlapping.
bool Overlaps(Guest& g, u32 box, u32 other) { return other != 0 && g.Call(guest::math::routine::BoxesOverlap, box, other) != 0; }

// Walks the tree depth first with its own stack instead of recursion, so a deep or damaged tree
// cannot exhaust the host's call stack. Node and part indices come from guest data and are checked
// against the array counts before use.
void WalkTree(Guest& g, const TreeArrays& t, u32 box, TreeCollide& collide) {
  struct Entry {
    u32 node, inherited;
  };
  std::array<Entry, kTreeStackSize> stack;
  u32 depth = 0;
  const auto push = [&](u32 node, u32 inherited) {
    if (depth == kTreeStackSize) {
      GUEST_LOG_ONCE(kWarning, "corvale: a box tree needs more than {} open nodes; the rest is not walked", kTreeStackSize);
      return;
    }
    stack[depth++] = {node, inherited};
  };
  if (t.node_count == 0) return;
  // A node takes eight bytes: a word with child bits or a part index, then the index of its box. A
  // root without a box ends the walk.
  const u32 root_box = TreeBox(t, g.Read<u32>(t.nodes + 4));
  if (root_box == 0) return;
  const u32 root = g.Call(guest::math::routine::BoxesOverlap, box, root_box);
  if (root != 0) push(0, root);
  std::unordered_map<u32, u32> visits;
  while (depth != 0) {
    const Entry e = stack[--depth];
    // Indices are checked when popped, not when pushed, so this one test covers the root and all
    // children.
    if (e.node >= t.node_count) {
      GUEST_LOG_ONCE(kWarning, "corvale: a box tree names node {} of {}; the node is skipped", e.node, t.node_count);
      continue;
    }
    // The count rises before the test, so a node is walked up to three times and skipped from the
    // fourth on. This bounds the walk when links form a cycle, yet allows a node to be reached by
    // more than one link.
    if (++visits[e.node] > kMaxNodeVisits) {
      GUEST_LOG_ONCE(kWarning, "corvale: a box tree's links cycle through node {}; the node is not walked again", e.node);
      continue;
    }
    const u32 node = t.nodes + 8 * e.node;
    // Once a box is found wholly inside the other, that result is handed down and the nodes and
    // parts below need no box test. A plain overlap is not enough, so there the node's own box is
    // tested.
    u32 result = e.inherited;
    if (result != kInside) {
      const u32 node_box = TreeBox(t, g.Read<u32>(node + 4));
      // A node without a valid box counts as not overlapping, and its whole subtree is left out.
      result = node_box != 0 ? g.Call(guest::math::routine::BoxesOverlap, box, node_box) : 0;
    }
    if (result == 0) continue;
    const u32 word = g.Read<u32>(node);
    if ((word & kChildBits) != 0) {
      // Present children lie at consecutive indices from the low 29 bits.
      u32 child = word & kChildIndexMask;
      // The index advances for present children and not for absent ones. The word 0xA0000005 has
      // the first and third bits set and names nodes 5 and 6. The last one pushed is walked first.
      for (const u32 bit : {0x80000000u, 0x40000000u, 0x20000000u}) {
        if ((word & bit) != 0) push(child++, result);
      }
      continue;
    }
    // With no child bit set the word is the first part's index. The leaf runs on to the part that
    // carries the end flag, and that part is included because the flag is tested after it: word 12
    // with the flag on part 14 covers 12, 13 and 14.
    for (u32 k = word;; ++k) {
      if (k >= t.part_count) {
        GUEST_LOG_ONCE(kWarning, "corvale: a box tree's leaf runs past its {} parts; the leaf ends there", t.part_count);
        break;
      }
      if (result == kInside || Overlaps(g, box, PartBox(g, t, k))) collide.Part(k);
      if ((g.At<m::MeshPart>(PartAt(t, k)).count & kLeafEnd) != 0) break;
    }
  }
}

}  // namespace

// Tests the first body against the parts of the second body's tree shape and answers 1 if a part's
// response did. The first shape supplies one box under the relative matrix of the two bodies, and
// that box filters the parts before contacts are sought. The pair must have a second body, since
// its shape is read at once.
u8 CollisionPairCollideTreeShape(Guest& g, u32 pair, u32 context, float step) {
  const u32 a = Pair(g, pair).first, b = Pair(g, pair).second;
  const u32 shape = Body(g, b).shape;
  // Frame layout: a 64-byte matrix, a 32-byte box, the scratch pair at 96, then 12 bytes of space
  // and the contact list.
  constexpr u32 kMatrix = 0, kBox = 64, kTemp = 96, kList = 96 + sizeof(PairNode) + 12;
  GuestFrame frame(g, kList + sizeof(ContactList));
  const u32 locals = frame.Locals();
  g.Call(guest::math::routine::Mat44RelativeTransform, locals + kMatrix, a, b);
  g.CallVirtual(Body(g, a).shape, body::kShapeBoxSlot, locals + kBox, locals + kMatrix);
  const TreeArrays t = ReadTree(g, shape);
  TreeCollide collide{g, pair, context, a, b, shape, locals + kTemp, locals + kList, step};
  // With 9 parts each box is tested in turn; from 10 on the tree is walked. The direct loop does
  // not use the nodes, so a small shape needs none.
  if (t.part_count < kDirectParts) {
    for (u32 k = 0; k < t.part_count; ++k) {
      if (Overlaps(g, locals + kBox, PartBox(g, t, k))) collide.Part(k);
    }
  } else {
    WalkTree(g, t, locals + kBox, collide);
  }
  return collide.result;
}
GUEST_FUNCTION(0x8213A1A0, CollisionPairCollideTreeShape);

// ---- The world's ring of pairs -------------------------------------------------

// Each pair not already active takes its once-per-stamp update (the instance
// update bound at its address).
u32 CollisionWorldStepPairs(Guest& g, u32 world, u32 context, float step) {
  // A missing ring and an empty one are handled alike: there is nothing to step and the answer is
  // 1, as after a full pass.
  const u32 ring = g.At<CollisionWorld>(world).ring;
  const u32 first = ring != 0 ? g.Read<u32>(ring) : 0;
  if (first == 0) return 1;
  // The counter is read once ahead of the loop, so all pairs of this pass get the same stamp even
  // if an update should change it.
  const u32 counter = g.Read<u16>(guest::render::title::kFrameCounter);
  u32 pair = first;
  do {
    if (!g.Call(guest::objects::routine::BodyContactIsActive, pair)) {
      g.Call(guest::render::routine::UpdateInstanceOnce, pair, static_cast<u16>(counter), context, step);
    }
    // The link is read after the update, so a change that the update makes to it is followed. The
    // pass ends on returning to the first pair or at a 0 link, which covers a chain that is not
    // closed.
    pair = Pair(g, pair).list_next;
  } while (pair != first && pair != 0);
  return 1;
}
GUEST_FUNCTION(0x8213A9D0, CollisionWorldStepPairs);

}  // namespace corvale::guest::render::collision

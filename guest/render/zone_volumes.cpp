// Zone volumes: spheres, oriented boxes and oriented rectangles placed by a
// matrix, their construction, copy and destruction, and the classification
// of a query's segment against one (entered, left, inside, crossed). Also the
// release of a link owner: its attached nodes are queued again and its link
// records to zone volumes are unlinked and freed.
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/scene_record.h"
#include "guest/render/title_data.h"
#include "guest/render/zone_volumes.h"

namespace corvale::guest::render {

namespace {

namespace ct = guest::core::title;

constexpr u32 kSphere = 0, kBox = 1, kRectangle = 2;
// kUnknown is only the starting value: a volume of a kind that no branch tests keeps it for both
// ends, matches none of the three end-point cases and is never listed.
constexpr u32 kOutside = 0, kUnknown = 1, kInside = 2;
constexpr u32 kAlsoEntered = 0x1, kLeftNotInside = 0x2;

// Stack temporaries of the tests: the local ray, the shape record and the
// kernels' hit record.
constexpr u32 kLocalRay = 0, kShape = 48, kHit = 80, kHitByte = 128, kFrameLocals = 144;

// Both offsets are relative to the query, so one routine serves the three lists. With three
// volumes already entered, the next goes to 188 + 4 * 3 = +200 and the count becomes 4. The count
// stops at the capacity, so a write never runs into the list that follows.
void Append(Guest& g, u32 query, u32 count_at, u32 list_at, u32 volume) {
  const u32 count = g.Read<u32>(query + count_at);
  if (count >= kZoneListCapacity) {
    GUEST_LOG_ONCE(kWarning, "corvale: a zone query's list at +{} is full ({} volumes); further volumes are not listed",
                   list_at, kZoneListCapacity);
    return;
  }
  g.Write<u32>(query + list_at + 4 * count, volume);
  g.Write<u32>(query + count_at, count + 1);
}

void AppendEntered(Guest& g, u32 query, u32 volume) {
  Append(g, query, offsetof(ZoneQuery, entered_count), offsetof(ZoneQuery, entered), volume);
}
void AppendInside(Guest& g, u32 query, u32 volume) {
  Append(g, query, offsetof(ZoneQuery, inside_count), offsetof(ZoneQuery, inside), volume);
}
void AppendLeft(Guest& g, u32 query, u32 volume) {
  Append(g, query, offsetof(ZoneQuery, left_count), offsetof(ZoneQuery, left), volume);
}

// The point in the volume's frame (x, y, z lanes).
Vec128 LocalPoint(Guest& g, const Vec128 rows[4], u32 point) {
  // The position must come off before the dot products, because the rows turn directions only. The
  // result is a true local coordinate as long as the three axes are perpendicular and of unit
  // length; a scaled axis would scale its lane.
  const Vec128 d = math::Sub(g, math::Load(g, point), rows[3]);
  return math::Floats(math::Dot3(g, rows[0], d), math::Dot3(g, rows[1], d), math::Dot3(g, rows[2], d), 0.0f);
}

// The box's corners: half extents scaled by the title's negative half, then
// the same with every sign bit turned.
void BoxCorners(Guest& g, u32 volume, Vec128& lo, Vec128& hi) {
  const ZoneVolume& v = g.At(Ptr<ZoneVolume>(volume));
  const float k = g.Read<float>(ct::kDepthBias1);
  // The extents are whole edge lengths centred on the position: an edge of 4 gives -2 here and +2
  // in the opposite corner.
  lo = math::Floats(k * v.extents[0], k * v.extents[1], k * v.extents[2], k * v.extents[3]);
  hi = math::Xor(lo, math::Load(g, ct::kSignMask));
}

}  // namespace

// A new volume is a rectangle of 1 by 1 at the origin with unit axes, in no ring and without link
// records. The fourth extent, the fourth lane of each axis, the stamp and the reserved words are
// not written and keep what the memory held.
void ZoneVolumeConstruct(Guest& g, u32 volume, u32 owner) {
  ZoneVolume& v = g.At(Ptr<ZoneVolume>(volume));
  const u32 zero = g.Read<u32>(ct::kFloatZero), one = g.Read<u32>(ct::kFloatOne);
  v.vtable = guest::render::title::kZoneVolumeVtable;
  v.owner = owner;
  v.kind = kRectangle;
  v.radius = g.Read<float>(guest::render::title::kZoneVolumeRadius);
  g.Write<u32>(volume + offsetof(ZoneVolume, extents), one);
  g.Write<u32>(volume + offsetof(ZoneVolume, extents) + 4, one);
  g.Write<u32>(volume + offsetof(ZoneVolume, extents) + 8, zero);
  v.ring_owner = 0;
  v.link_owner = 0;
  for (u32 row = 0; row < 3; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) {
      g.Write<u32>(volume + offsetof(ZoneVolume, rows) + 16 * row + 4 * lane, row == lane ? one : zero);
    }
  }
  for (u32 lane = 0; lane < 4; ++lane) g.Write<u32>(volume + offsetof(ZoneVolume, rows) + 48 + 4 * lane, 0);
  v.owner_word = 0;
  v.flag = 0;
  v.layer = 0;
  v.ring_previous = 0;
  v.ring_next = 0;
  v.links = 0;
}
GUEST_FUNCTION(0x820BF710, ZoneVolumeConstruct);

// Copies everything from the kind to the stamp except the reserved words and padding; the
// destination keeps its own table and owner. The ring and link words go over as plain words, and
// no ring is changed here.
void ZoneVolumeCopyShape(Guest& g, u32 dst, u32 src) {
  constexpr u32 kWords[] = {8, 12, 16, 20, 24, 28, 32, 36, 96, 100, 104, 108, 48, 52, 56, 60,
                            64, 68, 72, 76, 80, 84, 88, 92, 112};
  for (const u32 at : kWords) g.Write<u32>(dst + at, g.Read<u32>(src + at));
  g.Write<u8>(dst + 116, g.Read<u8>(src + 116));
  g.Write<u8>(dst + 117, g.Read<u8>(src + 117));
  for (const u32 at : {120u, 124u, 128u, 132u}) g.Write<u32>(dst + at, g.Read<u32>(src + at));
}
GUEST_FUNCTION(0x820BF7E8, ZoneVolumeCopyShape);

void ZoneVolumeDestruct(Guest& g, u32 volume) {
  ZoneVolume& v = g.At(Ptr<ZoneVolume>(volume));
  v.vtable = guest::render::title::kZoneVolumeVtable;
  // Link records take precedence: the ring owner is looked at only when no link owner is set.
  // LinkOwnerReleaseLinks keeps the same split, putting a volume in a ring only once its links are
  // gone.
  if (v.link_owner != 0) {
    // The volume's own links go: the detach drains its second argument's ring.
    g.Call(guest::objects::routine::DetachAllOwnerLinks, v.link_owner.value(), volume);
    v.link_owner = 0;
  } else if (const u32 ring_owner = v.ring_owner; ring_owner != 0) {
    g.Call(guest::objects::routine::ObjectRing5Remove, ring_owner, volume);
  }
  // The root class's table goes in last, after the calls that still receive the volume as their
  // own class. The memory itself is not freed here.
  v.vtable = ct::kRootVtable;
}
GUEST_FUNCTION(0x820BF880, ZoneVolumeDestruct);

// Codes the segment's start (c0) and end (c1) as inside or outside, then lists the volume by the
// change between them. The exact ray test runs only when the ends do not settle it. The counts are
// not reset here, so results gather in the query from one volume to the next.
void ZoneVolumeClassifySegment(Guest& g, u32 volume, u32 query) {
  const ZoneVolume& v = g.At(Ptr<ZoneVolume>(volume));
  const u32 kind = v.kind;
  Vec128 rows[4];
  for (u32 i = 0; i < 4; ++i) rows[i] = math::Load(g, volume + offsetof(ZoneVolume, rows) + 16 * i);
  const u32 p0 = query + offsetof(ZoneQuery, start), p1 = query + offsetof(ZoneQuery, end);
  const u32 ray = query + offsetof(ZoneQuery, ray);
  GuestFrame frame(g, kFrameLocals);
  const u32 locals = frame.Locals();
  u32 c0 = kUnknown, c1 = kUnknown;
  if (kind == kSphere) {
    // Squared distances are compared, which needs no square root. The surface counts as inside:
    // with radius 2, a point at distance 2 gives 4 <= 4.
    const float r = v.radius * v.radius;
    const auto code = [&](u32 point) {
      const Vec128 d = math::Sub(g, math::Load(g, point), rows[3]);
      const float dd = math::Dot3(g, d, d);
      math::Scalar(g);
      return dd <= r ? kInside : kOutside;
    };
    c1 = code(p1), c0 = code(p0);
  } else if (kind == kBox) {
    Vec128 lo, hi;
    BoxCorners(g, volume, lo, hi);
    const auto code = [&](u32 point) {
      const Vec128 q = LocalPoint(g, rows, point);
      math::Scalar(g);
      for (u32 k = 0; k < 3; ++k) {
        const float x = math::Element(g, q, k);
        // Written as a negated range test so that a coordinate that is not a number also counts as
        // outside. Both faces belong to the box.
        if (!(math::Element(g, lo, k) <= x && x <= math::Element(g, hi, k))) return kOutside;
      }
      return kInside;
    };
    c1 = code(p1), c0 = code(p0);
  } else if (kind == kRectangle) {
    const float zero = g.Read<float>(ct::kFloatZero), minus = g.Read<float>(ct::kFloatMinusOne);
    g.Call(guest::render::routine::TransformRayToLocal, locals + kLocalRay, ray, volume + offsetof(ZoneVolume, rows));
    math::Store(g, locals + kShape, math::Floats(zero, minus, zero, zero));
    // The rectangle lies in the local x-z plane, hence the normal along -y. Without a hit on that
    // plane the volume is not listed, whatever side the ends are on.
    if (g.Call(guest::math::routine::RayPlaneHit, locals + kLocalRay, locals + kShape, locals + kHit, false, true) == 0) {
      return;
    }
    math::Scalar(g);
    const float low = g.Read<float>(ct::kDepthBias1), high = g.Read<float>(ct::kFloatHalf);
    const float u = g.Read<float>(locals + kHit), w = g.Read<float>(locals + kHit + 8);
    const float ex = v.extents[0], ey = v.extents[1];
    if (!(low * ex <= u && u <= high * ex)) return;
    // The second extent bounds the local z of the hit, not y. With extents 4 and 2, a hit must
    // have x within -2 to 2 and z within -1 to 1.
    if (!(low * ey <= w && w <= high * ey)) return;
    const Vec128 normal = math::Floats(zero, minus, zero, zero);
    const auto code = [&](u32 point) {
      // For a rectangle, inside means the side where local y is 0 or less. A segment from y = 3 to
      // y = -1 gives sides -3 and 1, so it is listed as entered; the reverse is listed as left.
      const float side = math::Dot3(g, normal, LocalPoint(g, rows, point));
      math::Scalar(g);
      return side >= zero ? kInside : kOutside;
    };
    c1 = code(p1), c0 = code(p0);
    // The ray test below has no rectangle case, so a rectangle must be settled before it.
    if (c1 == kOutside && c0 == kOutside) return;
  }

  const u32 flags = g.At(Ptr<ZoneQuery>(query)).flags;
  if (c1 == kInside && c0 == kOutside) {
    AppendEntered(g, query, volume);
    return;
  }
  if (c1 == kInside && c0 == kInside) {
    // The flags combine when both ends are inside: 0 lists inside, 1 inside and entered, 2 left
    // only, and 3 entered and left.
    if ((flags & kLeftNotInside) == 0) AppendInside(g, query, volume);
    if ((flags & kAlsoEntered) != 0) AppendEntered(g, query, volume);
    if ((flags & kLeftNotInside) != 0) AppendLeft(g, query, volume);
    return;
  }
  if (c1 == kOutside && c0 == kInside) {
    AppendLeft(g, query, volume);
    return;
  }

  // No clear answer from the end points: the exact ray test.
  g.Write<u8>(locals + kHitByte, 0);
  // The shapes below are given in the volume's own frame, so the ray must be brought there first;
  // the sphere's centre is then simply zero.
  g.Call(guest::render::routine::TransformRayToLocal, locals + kLocalRay, ray, volume + offsetof(ZoneVolume, rows));
  u32 hit = 0;
  if (kind == kSphere) {
    const u32 zero = g.Read<u32>(ct::kFloatZero);
    for (u32 lane = 0; lane < 3; ++lane) g.Write<u32>(locals + kShape + 4 * lane, zero);
    g.Write<float>(locals + kShape + 12, v.radius);
    hit = g.Call(guest::math::routine::RaySphereHit, locals + kLocalRay, locals + kShape, locals + kHit,
                 locals + kHitByte, false);
  } else if (kind == kBox) {
    Vec128 lo, hi;
    BoxCorners(g, volume, lo, hi);
    math::Store(g, locals + kShape, lo);
    math::Store(g, locals + kShape + 16, hi);
    hit = g.Call(guest::math::routine::RayBoxHit, locals + kLocalRay, locals + kShape, locals + kHit,
                 locals + kHitByte, false);
  }
  // Both ends are outside yet the ray hits, so the segment passes right through and goes in both
  // lists. For a sphere of radius 1 at the origin, a segment from x = -3 to x = 3 does this.
  if (hit != 0) {
    AppendEntered(g, query, volume);
    AppendLeft(g, query, volume);
  }
}
GUEST_FUNCTION(0x820BF8F8, ZoneVolumeClassifySegment);

namespace {

constexpr u32 kMarkDirtySlot = 13, kDirtyBits = 0x400;
constexpr u32 kNodeOwner = 244;
constexpr u32 kContext = 288, kFirstNodeRing = 300, kSecondNodeRing = 304, kLinkRing = objects::kOwnerFarRingHead;
constexpr u32 kEntryNode = 0, kEntryNext = 12;

}  // namespace

// Does nothing for an owner without a context. The nodes of both rings are handled first, then the
// link ring is drained from its head.
void LinkOwnerReleaseLinks(Guest& g, u32 owner) {
  const u32 context = g.Read<u32>(owner + kContext);
  if (context == 0) return;
  for (const u32 ring : {kFirstNodeRing, kSecondNodeRing}) {
    const u32 head = g.Read<u32>(owner + ring);
    if (head == 0) continue;
    // The walk ends on coming back to the head or on a 0 link. The step limit covers a ring whose
    // links loop without reaching the head again.
    u32 entry = head, steps = 0;
    do {
      if (++steps > kRingStepLimit) {
        GUEST_LOG_ONCE(kWarning, kRingCutMessage, "link owner's node ring", kRingStepLimit);
        break;
      }
      const u32 node = g.Read<u32>(entry + kEntryNode);
      g.CallVirtual(node, kMarkDirtySlot, kDirtyBits, 0u);
      // A node without an owner still gets the virtual call but is not queued.
      if (const u32 node_owner = g.Read<u32>(node + kNodeOwner); node_owner != 0) {
        g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, node_owner, node);
      }
      // Read after the calls above, so the entry must still be valid when they return.
      entry = g.Read<u32>(entry + kEntryNext);
    } while (entry != head && entry != 0);
  }
  // The head is read again on each pass because the body frees the record and the detach can take
  // further ones; a saved next link could name a freed record.
  for (u32 r = g.Read<u32>(owner + kLinkRing); r != 0; r = g.Read<u32>(owner + kLinkRing)) {
    // The link record joins the volume (its near owner) and this owner.
    const objects::OwnerLink& link = g.At(Ptr<objects::OwnerLink>(r));
    // Both ends are read before the record is freed, since link refers to its memory.
    const u32 a = link.unknown_0, o = link.far_owner;
    core::RingRemove<&objects::OwnerLink::near_next, &objects::OwnerLink::near_previous>(g, a + offsetof(ZoneVolume, links), r);
    core::RingRemove<&objects::OwnerLink::far_next, &objects::OwnerLink::far_previous>(g, o + kLinkRing, r);
    // A record whose owner-side links are damaged (0, or naming another
    // ring) never leaves the head: the loop stops there and leaves it as it is.
    if (g.Read<u32>(owner + kLinkRing) == r) {
      GUEST_LOG_ONCE(kWarning, "corvale: a link owner's link record {:08X} does not leave its ring; the release stops", r);
      return;
    }
    // The record is freed only after it has left both rings, so the detach below cannot reach it
    // through them.
    g.Call(guest::core::routine::FreeToOwningHeap, r);
    ZoneVolume& volume = g.At(Ptr<ZoneVolume>(a));
    volume.link_owner = owner;
    // The detach takes (owner, volume) and drains the volume's ring: its
    // other links, to this owner as well, go with this one, so a volume with
    // two links is set up again once, when both are gone.
    g.Call(guest::objects::routine::DetachAllOwnerLinks, owner, a);
    volume.link_owner = 0;
    // Only a volume with no links left goes back into the context's ring.
    if (volume.links == 0) {
      GuestFrame frame(g, 16);
      math::Store(g, frame.Locals(), math::Load(g, a + offsetof(ZoneVolume, rows) + 48));
      // The radius replaces the position's fourth lane, making a bounding sphere: position (1, 2,
      // 3) with radius 5 is passed as (1, 2, 3, 5). It must follow the store, which writes all
      // four lanes.
      g.Write<float>(frame.Locals() + 12, volume.radius);
      g.Call(guest::objects::routine::ObjectRing5AppendIfEnabled, context, a, frame.Locals());
    }
  }
}
GUEST_FUNCTION(0x820BBE48, LinkOwnerReleaseLinks);

}  // namespace corvale::guest::render

// Feature contacts of a flat disc against a polygon face or a segment, the
// line-cylinder crossing they use and the contact lists' normal negation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world::collision {

namespace {

namespace sr = shape_record;
namespace fc = feature_contact;

float ZeroLevel(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

// The entry is masked to 0..63, so the vertex index stays within 64 vertices whatever the record
// holds. `entry` itself is not bounded here; the callers keep it below 64.
V3 Vertex(Guest& g, u32 record, u32 entry) {
  return ReadV3(g, record + offsetof(ShapeRecord, vertices) + 16 * (g.Read<u32>(record + offsetof(ShapeRecord, outline) + 4 * entry) & 63));
}
u32 EntryIndex(Guest& g, u32 record, u32 entry) { return g.Read<u32>(record + offsetof(ShapeRecord, outline) + 4 * entry) & 63; }

// Fills one of the contact's two points, chosen by the offset `at`; the callers write the other by
// projection in a last pass. Cutting the keys to 16 bits loses nothing here: the largest key built
// is 15 * 4096 + 63 * 64 + 63 = 65,535.
void WriteContact(Guest& g, u32 contact, u32 at, V3 point, u32 key_a, u32 key_b) {
  WriteV3(g, contact + at, point);
  g.Write<u16>(contact + fc::kKeyA, u16(key_a));
  g.Write<u16>(contact + fc::kKeyB, u16(key_b));
  g.Write<u32>(contact + fc::kZero, 0);
}

// The squared distance of p from the line through p0 and p1.
float SquaredDistanceFromLine(V3 p0, V3 p1, V3 p) {
  const V3 d = p1 - p0;
  const float dd = Dot(d, d);
  const V3 foot = dd > 0 ? p0 + d * (Dot(p - p0, d) / dd) : p0;
  const V3 off = p - foot;
  return Dot(off, off);
}

}  // namespace

void NegateContactNormals(Guest& g, u32 list) {
  namespace cl = contact_list;
  // A negative count stays negative through the min, so the loop does not run.
  const s32 count = std::min(g.Read<s32>(list + offsetof(ContactList, count)), s32{cl::kCapacity});
  const Vec128 mask = math::Load(g, guest::core::title::kSignMask);
  for (s32 i = 0; i < count; ++i) {
    const u32 normal = list + offsetof(ContactList, contacts) + sizeof(ListedContact) * u32(i);
    math::Store(g, normal, math::Xor(math::Load(g, normal), mask));
  }
}

// Gathers polygon corners inside the disc's cylinder, edge crossings with that cylinder, then rim
// points inside the polygon. Each goes into the contact's second point; the last loop projects it
// onto the polygon's plane to give the first. Returns the number written, at most 32, so
// `contacts` needs room for that many.
s32 ClipPolygonAgainstDisc(Guest& g, u32 polygon, u32 disc, u32 contacts, u32 edge_mask) {
  const V3 axis = ReadV3(g, disc + offsetof(ShapeRecord, disc_axis)), centre = ReadV3(g, disc + offsetof(ShapeRecord, disc_centre));
  const float radius = g.Read<float>(disc + offsetof(ShapeRecord, disc_radius)), r2 = radius * radius, zero = ZeroLevel(g);
  const u32 id = g.Read<u32>(disc + offsetof(ShapeRecord, feature_id)) & 63;

  // The record holds 64 outline entries: a larger count is cut there, so the
  // side planes are never overrun.
  s32 count = g.Read<s32>(polygon + offsetof(ShapeRecord, count));
  if (count > s32{sr::kMaxEntries}) {
    GUEST_LOG_ONCE(kWarning, "corvale: a polygon outline of {} edges cut to 64", count);
    count = sr::kMaxEntries;
  }

  const V3 v0 = Vertex(g, polygon, 0), v1 = Vertex(g, polygon, 1), v2 = Vertex(g, polygon, 2);
  V3 n = Cross(v1 - v0, v2 - v1);
  Normalize(n);
  const float f = Dot(n, v0);

  V3 side[sr::kMaxEntries];
  float offset[sr::kMaxEntries];
  // The caller's buffer holds 32 results: the rest are dropped.
  u32 written = 0;
  const auto add = [&](V3 point, u32 key_a, u32 key_b) {
    if (written == contact_list::kCapacity) {
      GUEST_LOG_ONCE(kWarning, "corvale: a polygon against a disc gave more than 32 contacts; the rest are dropped");
      return;
    }
    WriteContact(g, contacts + fc::kSize * written++, fc::kSecond, point, key_a, key_b);
  };
  // Strict, and against an endless cylinder: height along the axis does not matter, and a corner
  // exactly on the radius counts as outside.
  const auto inside = [&](V3 p) { return SquaredDistanceFromLine(centre, centre + axis, p) < r2; };

  // Line-cylinder crossings go through guest scratch: the routine's own frame.
  GuestFrame frame(g, 80);
  const u32 scratch = frame.Locals();
  WriteV3(g, scratch, axis);
  WriteV3(g, scratch + 16, centre);

  for (s32 k = 0; k < count; ++k) {
    const u32 next = u32(k + 1) % u32(count);
    const V3 a = Vertex(g, polygon, u32(k)), b = Vertex(g, polygon, next);
    const u32 ia = EntryIndex(g, polygon, u32(k)), ib = EntryIndex(g, polygon, next);
    // Points out of the polygon, since n follows the winding of the first three vertices: an edge
    // along +x with n along +z gives -y. The side plane is stored before the mask is looked at,
    // because the rim test below needs it for masked edges too.
    V3 m = Cross(b - a, n);
    Normalize(m);
    side[k] = m;
    offset[k] = Dot(m, a);

    const bool a_in = inside(a), b_in = inside(b);
    if (a_in) add(a, 0x4000 + id * 64, ia * 64);
    V3 u = b - a;
    const float length = Normalize(u);
    WriteV3(g, scratch + 32, a);
    WriteV3(g, scratch + 48, u);
    // The mask has 32 bits, so edges from the 33rd on give no crossings; testing k first also
    // keeps the shift below the word's width.
    const bool enabled = k < 32 && ((edge_mask >> k) & 1) != 0;
    if (!enabled || !g.Call(guest::world::routine::DiscChordInterval, scratch, scratch + 16, 0, scratch + 32, scratch + 48, scratch + 64,
                                           scratch + 68, radius)) {
      continue;
    }
    const float t_in = g.Read<float>(scratch + 64), t_out = g.Read<float>(scratch + 68);
    const u32 edge_key = 0x1000 + ia * 64 + ib;
    // With both ends outside, the chord counts only if it lies wholly on the edge: on length 10,
    // crossings at 3 and 7 give two contacts, while 12 and 16 give none. One end inside leaves one
    // crossing to add; both inside leave none, as the corners already stand for the edge.
    if (!a_in && !b_in) {
      if (t_in >= zero && t_out <= length) {
        add(a + u * t_in, 0x1000 + id * 64, edge_key);
        add(a + u * t_out, 0x1001 + id * 64, edge_key);
      }
    } else if (b_in && !a_in) {
      add(a + u * t_in, 0x4000 + id * 64, edge_key);
    } else if (a_in && !b_in) {
      add(a + u * t_out, 0x4000 + id * 64, edge_key);
    }
  }

  const V3 axis_a = ReadV3(g, disc + offsetof(ShapeRecord, disc_axis_a)), axis_b = ReadV3(g, disc + offsetof(ShapeRecord, disc_axis_b));
  const V3 rim[4] = {centre + axis_b * radius, centre - axis_b * radius, centre + axis_a * radius,
                     centre - axis_a * radius};
  const u32 polygon_key = (g.Read<u32>(polygon + offsetof(ShapeRecord, kind)) & 15) * 4096 + (g.Read<u32>(polygon + offsetof(ShapeRecord, feature_id)) & 63) * 64;
  const u32 disc_key = (g.Read<u32>(disc + offsetof(ShapeRecord, kind)) & 15) * 4096 + id * 64;
  for (u32 j = 0; j < 4; ++j) {
    bool in = true;
    for (s32 k = 0; k < count && in; ++k) in = Dot(side[k], rim[j]) - offset[k] <= zero;
    if (in) add(rim[j], polygon_key + j, disc_key + j);
  }

  for (u32 i = 0; i < written; ++i) {
    const u32 contact = contacts + fc::kSize * i;
    const V3 p = ReadV3(g, contact + fc::kSecond);
    // Moves p along n onto the polygon's plane: with n = (0, 0, 1), f = 2 and p.z = 5 the step is
    // -3, giving z = 2.
    WriteV3(g, contact + fc::kFirst, p + n * (f - Dot(n, p)));
  }
  return s32(written);
}
GUEST_FUNCTION(0x820F45A0, ClipPolygonAgainstDisc);

// Returns 0 when the segment's mask is zero or DiscChordInterval finds no chord, 1 when the line
// just touches the cylinder, otherwise 2. Points are found on the segment first and then projected
// onto the disc's plane.
s32 PairSegmentDisc(Guest& g, u32 segment, u32 disc, u32 contacts) {
  if (g.Read<u32>(segment + offsetof(ShapeRecord, edge_mask)) == 0) return 0;
  const V3 a = Vertex(g, segment, 0), b = Vertex(g, segment, 1);
  V3 u = b - a;
  const float length = Normalize(u);
  const float radius = g.Read<float>(disc + offsetof(ShapeRecord, disc_radius)), zero = ZeroLevel(g);

  GuestFrame frame(g, 80);
  const u32 scratch = frame.Locals();
  // A single 32-byte copy needs the centre to lie directly after the axis in ShapeRecord; copying
  // raw bytes keeps the guest's byte order.
  std::memmove(g.Host(scratch), g.Host(disc + offsetof(ShapeRecord, disc_axis)), 32);  // axis, then centre
  WriteV3(g, scratch + 32, a);
  WriteV3(g, scratch + 48, u);
  if (!g.Call(guest::world::routine::DiscChordInterval, scratch, scratch + 16, 0, scratch + 32, scratch + 48, scratch + 64, scratch + 68,
                             radius)) {
    return 0;
  }
  const float t_in = g.Read<float>(scratch + 64), t_out = g.Read<float>(scratch + 68);

  const u32 id = g.Read<u32>(disc + offsetof(ShapeRecord, feature_id)) & 63;
  const u32 i0 = EntryIndex(g, segment, 0), i1 = EntryIndex(g, segment, 1);
  const u32 disc_key = (g.Read<u32>(disc + offsetof(ShapeRecord, kind)) & 15) * 4096 + id * 64;
  const u32 segment_key = (g.Read<u32>(segment + offsetof(ShapeRecord, kind)) & 15) * 4096 + i0 * 64 + i1;
  u32 written = 0;
  if (t_in == t_out && t_in >= zero && t_out <= length) {
    WriteContact(g, contacts, fc::kFirst, a + u * t_in, i0 * 64 + i1, disc_key);
    written = 1;
  } else {
    // The chord is cut to the segment: on length 10 with crossings at 3 and 14, the first contact
    // is the point at 3 and the second is the end b. A cut end takes the disc's own key, a true
    // crossing a 0x1000 or 0x1001 key.
    if (t_in > zero) {
      WriteContact(g, contacts, fc::kFirst, a + u * t_in, segment_key, 0x1000 + id * 64);
    } else {
      WriteContact(g, contacts, fc::kFirst, a, segment_key, disc_key);
    }
    if (length > t_out) {
      WriteContact(g, contacts + fc::kSize, fc::kFirst, a + u * t_out, segment_key, 0x1001 + id * 64);
    } else {
      WriteContact(g, contacts + fc::kSize, fc::kFirst, b, segment_key, disc_key);
    }
    written = 2;
  }

  const V3 d = ReadV3(g, disc + offsetof(ShapeRecord, disc_axis)), s = ReadV3(g, disc + offsetof(ShapeRecord, disc_centre));
  for (u32 i = 0; i < written; ++i) {
    const u32 contact = contacts + fc::kSize * i;
    const V3 p = ReadV3(g, contact + fc::kFirst);
    // Takes out the offset along the axis, which lands p on the disc's plane only if the axis has
    // unit length.
    WriteV3(g, contact + fc::kSecond, p - d * (Dot(d, p) - Dot(d, s)));
  }
  return s32(written);
}
GUEST_FUNCTION(0x820F4298, PairSegmentDisc);

}  // namespace corvale::guest::world::collision

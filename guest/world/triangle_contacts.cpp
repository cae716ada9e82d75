// Triangle contact lists: the record copy, the list append and trim of a
// contact set, the tests that keep one contact per shared vertex or edge, and
// the segment probes' frame updates and contact carry-over.
#include <bit>
#include <cmath>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/world/collision_volumes.h"
#include "guest/world/routines.h"
#include "guest/world/triangle_contacts.h"

namespace corvale::guest::world {
namespace {

namespace constant {
inline constexpr u32 kSignMask = guest::core::title::kSignMask;
inline constexpr u32 kTolerance = guest::objects::title::kDuplicateTolerance;      // one title constant, two uses
inline constexpr u32 kCarryOverDistance = guest::core::title::kDepthOffsetScale2;  // one title constant, two uses
}  // namespace constant

using collision::ProbeHitRecord;
constexpr u32 kVertexOffset = offsetof(ProbeHitRecord, extra);  // triangle vertices 0, 1, 2 at +0x40, +0x50, +0x60
constexpr u32 kCopiedBytes = 0x84;

u32 ListEntry(u32 set, u32 list, u32 entry) {
  return set + offsetof(TriangleContactSet, lists) + (list * TriangleContactSet::kCapacity + entry) * sizeof(ProbeHitRecord);
}
u32 CountAt(u32 set, u32 list) { return set + offsetof(TriangleContactSet, counts) + 4 * list; }

// Two points coincide when |a - p| is below the tolerance in all four lanes.
bool Coincide(Guest& g, u32 p, u32 a) {
  for (u32 l = 0; l < 4; ++l) {
    const float d = g.Read<float>(a + 4 * l) - g.Read<float>(p + 4 * l);
    const float magnitude = std::bit_cast<float>(std::bit_cast<u32>(d) & ~g.Read<u32>(constant::kSignMask + 4 * l));
    if (!(magnitude < g.Read<float>(constant::kTolerance + 4 * l))) return false;
  }
  return true;
}
bool EdgesCoincide(Guest& g, u32 p, u32 q, u32 a, u32 b) {
  return (Coincide(g, p, a) && Coincide(g, q, b)) || (Coincide(g, p, b) && Coincide(g, q, a));
}

u32 Vertex(u32 contact, u32 i) { return contact + kVertexOffset + 16 * i; }
u32 FeatureOf(Guest& g, u32 contact) { return g.Read<u32>(contact + offsetof(ProbeHitRecord, flags)); }
// The vertex a vertex type names, or -1.
int VertexIndex(u32 type) { return type == 0x10 ? 0 : type == 0x20 ? 1 : type == 0x40 ? 2 : -1; }
// The first vertex of the edge an edge type names (the edge runs to the next), or -1.
int EdgeIndex(u32 type) { return type == 2 ? 0 : type == 4 ? 1 : type == 8 ? 2 : -1; }
constexpr u32 kFace = 1;

}  // namespace

// void CopyTriangleContact(TriangleContact* to, const TriangleContact* from):
// bytes 0x00..0x83; the destination's last 12 bytes keep their contents.
void CopyTriangleContact(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination), g.Host(source), kCopiedBytes);
}
GUEST_FUNCTION(0x820C93B8, CopyTriangleContact);

// void TriangleContactSet::AppendList(set, s32 to, s32 from): appends the
// source list to the destination up to 32 entries. A source count above 32
// reads 32 entries; a destination count outside 0..32 takes nothing.
void TriangleContactSetAppendList(Guest& g, u32 set, u32 to, u32 from) {
  const s32 capacity = static_cast<s32>(TriangleContactSet::kCapacity);
  for (s32 i = 0;; ++i) {
    const s32 source_count = g.Read<s32>(CountAt(set, from));
    if (i >= source_count || i >= capacity) return;
    const s32 count = g.Read<s32>(CountAt(set, to));
    if (count < 0 || count > capacity) {
      GUEST_LOG_ONCE(kWarning, "corvale: a contact list count of {} is outside 0..32; nothing appended", count);
      return;
    }
    if (count == capacity) continue;  // dropped
    g.Write<s32>(CountAt(set, to), count + 1);
    CopyTriangleContact(g, ListEntry(set, to, static_cast<u32>(count)), ListEntry(set, from, static_cast<u32>(i)));
  }
}
GUEST_FUNCTION(0x820C9450, TriangleContactSetAppendList);

// void TriangleContactSet::TrimList2(set): keeps the list-2 entries whose sort
// value is not above list 0's first (a list 2 above 32 is read as 32).
void TriangleContactSetTrimList2(Guest& g, u32 set) {
  if (g.Read<s32>(CountAt(set, 0)) <= 0) return;
  const float v = g.Read<float>(ListEntry(set, 0, 0) + offsetof(ProbeHitRecord, distance));
  s32 count = g.Read<s32>(CountAt(set, 2));
  if (count > static_cast<s32>(TriangleContactSet::kCapacity)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a contact list count of {} is read as 32", count);
    count = TriangleContactSet::kCapacity;
  }
  u32 kept = 0;
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = ListEntry(set, 2, static_cast<u32>(i));
    if (g.Read<float>(entry + offsetof(ProbeHitRecord, distance)) > v) continue;
    if (ListEntry(set, 2, kept) != entry) CopyTriangleContact(g, ListEntry(set, 2, kept), entry);
    ++kept;
  }
  g.Write<s32>(CountAt(set, 2), static_cast<s32>(kept));
}
GUEST_FUNCTION(0x820C94E0, TriangleContactSetTrimList2);

// u8 IsVertexFeatureUnique(unused, TriangleContact* contacts, s32 k, s32 n):
// 0 when an earlier vertex contact, or any edge or face contact, touches the
// vertex of contact k. A contact k of no vertex type counts as unique.
u8 IsVertexFeatureUnique(Guest& g, u32 /*unused*/, u32 contacts, s32 k, s32 n) {
  const u32 self = contacts + static_cast<u32>(k) * sizeof(ProbeHitRecord);
  const int v = VertexIndex(FeatureOf(g, self));
  if (v < 0) return 1;
  const u32 p = Vertex(self, static_cast<u32>(v));
  for (s32 i = 0; i < n; ++i) {
    if (i == k) continue;
    const u32 other = contacts + static_cast<u32>(i) * sizeof(ProbeHitRecord);
    const u32 type = FeatureOf(g, other);
    if (VertexIndex(type) >= 0) {
      if (i < k && Coincide(g, p, Vertex(other, static_cast<u32>(VertexIndex(type))))) return 0;
    } else if (EdgeIndex(type) >= 0) {
      const u32 e = static_cast<u32>(EdgeIndex(type));
      if (Coincide(g, p, Vertex(other, e)) || Coincide(g, p, Vertex(other, (e + 1) % 3))) return 0;
    } else if (type == kFace) {
      for (u32 j = 0; j < 3; ++j) {
        if (Coincide(g, p, Vertex(other, j))) return 0;
      }
    }
  }
  return 1;
}
GUEST_FUNCTION(0x820C9010, IsVertexFeatureUnique);

// u8 IsEdgeFeatureUnique(unused, contacts, k, n): 0 when an earlier edge
// contact or any face contact holds the edge of contact k.
u8 IsEdgeFeatureUnique(Guest& g, u32 /*unused*/, u32 contacts, s32 k, s32 n) {
  const u32 self = contacts + static_cast<u32>(k) * sizeof(ProbeHitRecord);
  const int e = EdgeIndex(FeatureOf(g, self));
  if (e < 0) return 1;
  const u32 p = Vertex(self, static_cast<u32>(e)), q = Vertex(self, static_cast<u32>(e + 1) % 3);
  for (s32 i = 0; i < n; ++i) {
    if (i == k) continue;
    const u32 other = contacts + static_cast<u32>(i) * sizeof(ProbeHitRecord);
    const u32 type = FeatureOf(g, other);
    if (EdgeIndex(type) >= 0) {
      const u32 f = static_cast<u32>(EdgeIndex(type));
      if (i < k && EdgesCoincide(g, p, q, Vertex(other, f), Vertex(other, (f + 1) % 3))) return 0;
    } else if (type == kFace) {
      for (u32 j = 0; j < 3; ++j) {
        if (EdgesCoincide(g, p, q, Vertex(other, j), Vertex(other, (j + 1) % 3))) return 0;
      }
    }
  }
  return 1;
}
GUEST_FUNCTION(0x820C91A8, IsEdgeFeatureUnique);

// ---------------------------------------------------------------------------
// Segment probes

namespace {
// p in the frame of matrix m: three-lane dots of the rows with p - T.
void ToFrame(Guest& g, u32 m, u32 p, float out[3]) {
  float d[3];
  for (u32 l = 0; l < 3; ++l) d[l] = g.Read<float>(p + 4 * l) - g.Read<float>(m + 48 + 4 * l);
  for (u32 r = 0; r < 3; ++r) {
    const u32 row = m + 16 * r;
    float s = g.Read<float>(row) * d[0];
    s = s + g.Read<float>(row + 4) * d[1];
    out[r] = s + g.Read<float>(row + 8) * d[2];
  }
}
}  // namespace

// void SingleProbe::SetFrame(probe, matrix).
void SingleProbeSetFrame(Guest& g, u32 probe, u32 matrix) {
  float q[3];
  const u32 start = probe + offsetof(SingleProbe, start), local = probe + offsetof(SingleProbe, local_start);
  ToFrame(g, matrix, start, q);
  for (u32 l = 0; l < 3; ++l) g.Write<float>(local + 4 * l, q[l]);
  g.Write<u32>(local + 12, g.Read<u32>(start + 12));
  g.Call(guest::objects::routine::PlacedRecordSetParentMatrix, probe, matrix);
}
GUEST_FUNCTION(0x820CF8F0, SingleProbeSetFrame);

// void MultiProbe::SetFrame(probe, matrix): one parallel segment from each
// stored point. The probe holds four points and segments: a larger stored
// count sets four (logged once).
void MultiProbeSetFrame(Guest& g, u32 probe, u32 matrix) {
  g.Call(guest::objects::routine::PlacedRecordSetParentMatrix, probe, matrix);
  s32 n = g.At(Ptr<MultiProbe>(probe)).count;
  if (n > MultiProbe::kPoints) {
    GUEST_LOG_ONCE(kWarning, "corvale: a multi probe of {} points sets its first {}", n, MultiProbe::kPoints);
    n = MultiProbe::kPoints;
  }
  const u32 frame_segment = probe + offsetof(SegmentProbe, frame_segment);
  const float length = g.Read<float>(frame_segment + offsetof(ProbeSegment, length));
  for (s32 i = 0; i < n; ++i) {
    const u32 source = probe + offsetof(MultiProbe, sources) + 16 * static_cast<u32>(i);
    const u32 local = probe + offsetof(MultiProbe, local) + 16 * static_cast<u32>(i);
    const u32 segment = probe + offsetof(MultiProbe, segments) + sizeof(ProbeSegment) * static_cast<u32>(i);
    float q[3];
    ToFrame(g, matrix, source, q);
    const u32 w = g.Read<u32>(source + 12);
    for (u32 l = 0; l < 3; ++l) g.Write<float>(local + 4 * l, q[l]);
    g.Write<u32>(local + 12, w);
    for (u32 l = 0; l < 4; ++l) {
      const float start = g.Read<float>(local + 4 * l);
      const float direction = g.Read<float>(frame_segment + offsetof(ProbeSegment, direction) + 4 * l);
      g.Write<float>(segment + 4 * l, start);
      g.Write<float>(segment + 16 + 4 * l, start + length * direction);
      g.Write<float>(segment + 32 + 4 * l, direction);
    }
    g.Write<float>(segment + offsetof(ProbeSegment, length), length);
  }
}
GUEST_FUNCTION(0x820CF990, MultiProbeSetFrame);

// void SegmentProbe::CarryOverContacts(probe): keeps the previous contacts
// (list 3) while the probe stays within the carry-over distance, then copies
// the current ones into list 3.
void SegmentProbeCarryOverContacts(Guest& g, u32 probe) {
  const u32 set = probe + offsetof(SegmentProbe, contacts);
  float d = g.At(Ptr<SegmentProbe>(probe)).own_segment.length;  // the result distance
  if (g.Read<s32>(CountAt(set, 0)) > 0) {
    const float first = g.Read<float>(ListEntry(set, 0, 0) + offsetof(ProbeHitRecord, distance));
    if (!(d < first)) d = first;  // unordered: the contact's value
  }
  const float limit = g.Read<float>(constant::kCarryOverDistance);
  if (!(std::fabs(d) > limit)) {
    if (g.Read<s32>(CountAt(set, 3)) > 0) {
      const u32 result_vector = probe + offsetof(SegmentProbe, own_segment) + offsetof(ProbeSegment, direction);
      std::memmove(g.Host(result_vector), g.Host(probe + offsetof(SegmentProbe, saved_vector)), 16);
      g.Call(routine::TriangleContactSetAppendList, set, 0u, 3u);
      g.Write<s32>(CountAt(set, 3), 0);
    }
  } else {
    g.Write<s32>(CountAt(set, 3), 0);
  }
  g.Call(routine::TriangleContactSetAppendList, set, 3u, 0u);
}
GUEST_FUNCTION(0x820CF848, SegmentProbeCarryOverContacts);

}  // namespace corvale::guest::world

// The probe hit collector: four channels of at most 32 hit records (nearest
// first and filtered, distinct directions, distinct identities, everything),
// the two builders that bring a query's local hit into the collector's frame,
// and the probe batches of the hull, the collision mesh, the sphere set and
// the sphere, which report every hit to a collector.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/collision_volumes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/world/routines.h"
#include "guest/world/triangle_contacts.h"

namespace corvale::guest::world::collision {

namespace {

namespace ph = probe_hits;

constexpr u32 kOwnerHandleSlot = 21;                  // (record out, owner, key)
constexpr u32 kVertexFeatures = 0x70, kEdgeFeatures = 0x0E;  // the feature types the uniqueness tests take

u32 HitAt(u32 collector, u32 channel, u32 i) {
  return collector + offsetof(ProbeHitCollector, channels) + ph::kChannelSize * channel + sizeof(ProbeHitRecord) * i;
}
u32 CountAt(u32 collector, u32 channel) { return collector + offsetof(ProbeHitCollector, counts) + 4 * channel; }

float Dot3(Guest& g, u32 a, u32 b) {
  float sum = float(MultiplySingle(g.Read<float>(a), g.Read<float>(b)));
  sum = float(AddSingle(sum, MultiplySingle(g.Read<float>(a + 4), g.Read<float>(b + 4))));
  return float(AddSingle(sum, MultiplySingle(g.Read<float>(a + 8), g.Read<float>(b + 8))));
}

void Append(Guest& g, u32 collector, u32 channel, u32 count, u32 hit) {
  if (count >= ph::kCapacity) return;
  CopyTriangleContact(g, HitAt(collector, channel, count), hit);
  g.Write<u32>(CountAt(collector, channel), count + 1);
}

void AddNearest(Guest& g, u32 collector, u32 count, u32 hit, u8 nearest_only) {
  const float facing = Dot3(g, collector + offsetof(ProbeHitCollector, direction), hit + offsetof(ProbeHitRecord, normal));
  math::Scalar(g);
  if (!(facing < g.Read<float>(guest::core::title::kMathConstApproachTriangle)) ||
      !(float(MultiplySingle(g.Read<float>(collector + offsetof(ProbeHitCollector, length)), facing)) < g.Read<float>(guest::core::title::kRangeBound))) {
    return;
  }
  if (count == 0) {
    CopyTriangleContact(g, HitAt(collector, 0, 0), hit);
    g.Write<u32>(CountAt(collector, 0), 1);
    return;
  }
  GuestFrame frame(g, (ph::kCapacity + 1) * sizeof(ProbeHitRecord));
  const u32 merged = frame.Locals();
  const float distance = g.Read<float>(hit + offsetof(ProbeHitRecord, distance));
  u32 n = 0;
  bool placed = false;
  for (u32 i = 0; i < count; ++i) {
    const u32 stored_hit = HitAt(collector, 0, i);
    if (!placed && g.Read<float>(stored_hit + offsetof(ProbeHitRecord, distance)) > distance) {
      CopyTriangleContact(g, merged + sizeof(ProbeHitRecord) * n++, hit);
      placed = true;
    }
    CopyTriangleContact(g, merged + sizeof(ProbeHitRecord) * n++, stored_hit);
  }
  if (!placed) CopyTriangleContact(g, merged + sizeof(ProbeHitRecord) * n++, hit);

  if (nearest_only != 0 && n >= 2) {
    const float first = g.Read<float>(merged + offsetof(ProbeHitRecord, distance));
    const float zero = g.Read<float>(guest::core::title::kFloatZero);
    for (u32 i = 1; i < n; ++i) {
      if (float(SubtractSingle(g.Read<float>(merged + sizeof(ProbeHitRecord) * i + offsetof(ProbeHitRecord, distance)), first)) > zero) {
        n = i;
        break;
      }
    }
  }
  n = std::min(n, ph::kCapacity);

  u32 kept = 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 record = merged + sizeof(ProbeHitRecord) * i;
    const u32 flags = g.Read<u32>(record + offsetof(ProbeHitRecord, flags));
    bool keep = true;
    if ((flags & kVertexFeatures) != 0) {
      keep = g.Call(routine::IsVertexFeatureUnique, collector, merged, s32(i), s32(n)) != 0;
    } else if ((flags & kEdgeFeatures) != 0) {
      keep = g.Call(routine::IsEdgeFeatureUnique, collector, merged, s32(i), s32(n)) != 0;
    } else if (flags != 0) {
      // The other flagged hits are kept unless they repeat an earlier hit:
      // the near-duplicate test takes the hit at index i as its query.
      keep = g.Call(guest::objects::routine::IsRecordDistinct, collector, merged, s32(i));
    }
    if (keep) CopyTriangleContact(g, HitAt(collector, 0, kept++), record);
  }
  g.Write<u32>(CountAt(collector, 0), kept);
}

// point = position row + x x-axis + y y-axis + z z-axis.
V3 ToCollectorPoint(Guest& g, u32 collector, u32 local) {
  const u32 m = collector + offsetof(ProbeHitCollector, matrix);
  const V3 p = ReadV3(g, local);
  return ReadV3(g, m + 48) + ReadV3(g, m) * p.x + ReadV3(g, m + 16) * p.y + ReadV3(g, m + 32) * p.z;
}
V3 ToCollectorDirection(Guest& g, u32 collector, u32 local) {
  const u32 m = collector + offsetof(ProbeHitCollector, matrix);
  const V3 p = ReadV3(g, local);
  return ReadV3(g, m) * p.x + ReadV3(g, m + 16) * p.y + ReadV3(g, m + 32) * p.z;
}

// Fills the words common to both builders and sends the record on; a hit on
// an object that carries the unique-identity flag goes to channel 2.
void FinishAndAdd(Guest& g, u32 collector, s32 channel, u32 record, u32 word_a, u32 word_b, u32 word_c,
                  float distance, u32 handle_record, u8 nearest_only) {
  math::Normalize(g, record + offsetof(ProbeHitRecord, normal));
  g.Write<float>(record + offsetof(ProbeHitRecord, distance), distance);
  g.Write<u32>(record + offsetof(ProbeHitRecord, identity0), g.Read<u32>(handle_record));
  g.Write<u32>(record + offsetof(ProbeHitRecord, identity1), g.Read<u32>(handle_record + 4));
  g.Write<u32>(record + offsetof(ProbeHitRecord, word_a), word_a);
  g.Write<u32>(record + offsetof(ProbeHitRecord, word_b), word_b);
  g.Write<u32>(record + offsetof(ProbeHitRecord, word_c), word_c);
  const u32 object = g.Call(guest::world::routine::ObjectHandleFindMember, handle_record, 0u);
  if (object != 0 && (g.Read<u32>(object + offsetof(ProbeHitObject, flags)) & ph::kUniqueIdentityFlag) != 0) channel = 2;
  ProbeHitAdd(g, collector, channel, record, nearest_only);
}

// ---- Probe batches --------------------------------------------------------------

// The probe tests' hit output (64 bytes): +16 point, +32 normal, +48 distance.
constexpr u32 kHitPoint = 16, kHitNormal = 32, kHitDistance = 48, kHitSize = 64;
// The triangle record: three corners, the plane (offset at +60), the flags.
constexpr u32 kTrianglePlane = 48, kTriangleOffset = 60, kTriangleFlags = 64, kTriangleSize = 80;

struct Tag {
  u32 owner, part, word, key;
};
Tag ReadTag(Guest& g, u32 tag) {
  return {g.Read<u32>(tag), g.Read<u32>(tag + 8), g.Read<u16>(tag + 12), g.Read<u16>(tag + 14)};
}

// The owner's slot 21 fills the two-word handle record of the hit's part.
u32 OwnerHandleRecord(Guest& g, const Tag& tag, u32 record) {
  const u32 entry = g.Read<u32>(g.Read<u32>(tag.owner) + 4 * kOwnerHandleSlot);
  g.CallAt<void>(entry, record, tag.owner, tag.key);
  return record;
}

// A probe is a sphere (centre, radius in w) and its motion record (start,
// end, direction, length); the tests are the swept-sphere queries against a
// triangle record (writing the feature it met as the word) and against a
// sphere, each writing the hit record (+16 point, +32 normal, +48 distance).
u32 ProbeTriangleTest(Guest& g, u32 point, u32 probe, u32 triangle, u32 hit, u32 word) {
  return g.Call(guest::math::routine::SweptSphereVsTriangle, point, probe, triangle, hit, word) & 0xFF;
}

u32 ProbeSphereTest(Guest& g, u32 point, u32 probe, u32 sphere, u32 hit) {
  return g.Call(guest::math::routine::SweptSphereVsSphere, point, probe, sphere, hit) & 0xFF;
}

struct ProbeScratch {
  static constexpr u32 kHit = 0, kWord = kHitSize, kRecord = kWord + 16, kTriangle = kRecord + 16,
                       kSphere = kTriangle + kTriangleSize, kSize = kSphere + 16;
};

// Every probe against one triangle record; a hit goes to the collector as a
// point hit tagged with the triangle.
bool ProbeTriangle(Guest& g, u32 at, s32 count, u32 points, u32 probes, const Tag& tag, u32 collector) {
  bool any = false;
  for (s32 k = 0; k < count; ++k) {
    const u32 p = u32(k);
    if (ProbeTriangleTest(g, points + 16 * p, probes + 64 * p, at + ProbeScratch::kTriangle, at + ProbeScratch::kHit,
                     at + ProbeScratch::kWord) == 0) {
      continue;
    }
    any = true;
    math::Scalar(g);
    const u32 record = OwnerHandleRecord(g, tag, at + ProbeScratch::kRecord);
    ProbeHitAddPoint(g, collector, 0, at + ProbeScratch::kHit + kHitPoint, at + ProbeScratch::kHit + kHitNormal,
                     tag.owner, tag.word, tag.part, g.Read<float>(at + ProbeScratch::kHit + kHitDistance), record,
                     g.Read<u32>(at + ProbeScratch::kWord), at + ProbeScratch::kTriangle, 0);
  }
  return any;
}

bool ProbeSphere(Guest& g, u32 at, u32 point, u32 probe, u32 sphere, const Tag& tag, u32 collector) {
  if (ProbeSphereTest(g, point, probe, sphere, at + ProbeScratch::kHit) == 0) return false;
  math::Scalar(g);
  const u32 record = OwnerHandleRecord(g, tag, at + ProbeScratch::kRecord);
  GuestFrame call(g, 0);
  WriteStackArgument(g, call, 8, record);
  WriteStackArgument(g, call, 9, 0u);  // nearest only: no
  g.ctx.f[1] = static_cast<double>(g.Read<float>(at + ProbeScratch::kHit + kHitDistance));
  g.CallAt(AddressOf(guest::world::routine::ProbeHitAddSegment), collector, 0u, at + ProbeScratch::kHit + kHitPoint,
           at + ProbeScratch::kHit + kHitNormal, 0u, tag.owner, tag.word, tag.part);
  return true;
}

}  // namespace

// Channels above 3 take channel 3's path; a negative channel is dropped
// (logged once). A stored count is read as at most 32.
void ProbeHitAdd(Guest& g, u32 collector, s32 channel, u32 hit, u8 nearest_only) {
  if (channel < 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a probe hit for a negative channel is dropped");
    return;
  }
  const u32 c = std::min<u32>(u32(channel), 3);
  const u32 count = std::min(g.Read<u32>(CountAt(collector, c)), ph::kCapacity);
  if (c == 0) {
    AddNearest(g, collector, count, hit, nearest_only);
    return;
  }
  if (c == 1) {
    const float unit = g.Read<float>(guest::core::title::kFloatOne), tolerance = g.Read<float>(guest::core::title::kFloatEpsilon);
    for (u32 i = 0; i < count; ++i) {
      const float d = Dot3(g, HitAt(collector, 1, i) + offsetof(ProbeHitRecord, normal), hit + offsetof(ProbeHitRecord, normal));
      if (std::fabs(float(SubtractSingle(d, unit))) <= tolerance) return;
    }
  } else if (c == 2) {
    for (u32 i = 0; i < count; ++i) {
      const u32 s = HitAt(collector, 2, i);
      if (g.Read<u32>(s + offsetof(ProbeHitRecord, identity0)) == g.Read<u32>(hit + offsetof(ProbeHitRecord, identity0)) &&
          g.Read<u32>(s + offsetof(ProbeHitRecord, identity1)) == g.Read<u32>(hit + offsetof(ProbeHitRecord, identity1)) &&
          g.Read<u32>(s + offsetof(ProbeHitRecord, word_a)) == g.Read<u32>(hit + offsetof(ProbeHitRecord, word_a))) {
        return;
      }
    }
  }
  Append(g, collector, c, count, hit);
}

void ProbeHitAddSegment(Guest& g, u32 collector, s32 channel, u32 local_point, u32 local_direction, u32 word_a,
                        u32 word_b, u32 word_c, float distance, u32 handle_record, u8 nearest_only) {
  GuestFrame frame(g, sizeof(ProbeHitRecord));
  const u32 record = frame.Locals();
  std::memset(g.Host(record), 0, sizeof(ProbeHitRecord));
  WriteV3(g, record + offsetof(ProbeHitRecord, point), ToCollectorPoint(g, collector, local_point));
  WriteV3(g, record + offsetof(ProbeHitRecord, normal), ToCollectorDirection(g, collector, local_direction));
  FinishAndAdd(g, collector, channel, record, word_a, word_b, word_c, distance, handle_record, nearest_only);
}

// r3 collector, r4 channel, r5 point, r6 direction, r7 not read, r8..r10 the
// three words, f1 the distance; in the caller's frame the handle record and
// the nearest-only byte. Raw: its stacked arguments are past the typed form.
void ProbeHitAddSegmentEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  ProbeHitAddSegment(g, ctx.r3.u32, ctx.r4.s32, ctx.r5.u32, ctx.r6.u32, ctx.r8.u32, ctx.r9.u32, ctx.r10.u32,
                     static_cast<float>(ctx.f[1]), ReadStackArgument(g, 8), static_cast<u8>(ReadStackArgument(g, 9) & 0xFF));
}
GUEST_FUNCTION(0x820F7E08, ProbeHitAddSegmentEntry);

void ProbeHitAddPoint(Guest& g, u32 collector, s32 channel, u32 local_point, u32 local_normal, u32 word_a,
                      u32 word_b, u32 word_c, float distance, u32 handle_record, u32 filter_flags, u32 extra,
                      u8 nearest_only) {
  GuestFrame frame(g, sizeof(ProbeHitRecord));
  const u32 record = frame.Locals();
  std::memset(g.Host(record), 0, sizeof(ProbeHitRecord));
  const u32 source = (filter_flags & 1) != 0 && channel != 1 ? extra + 48 : local_normal;
  WriteV3(g, record + offsetof(ProbeHitRecord, normal), ToCollectorDirection(g, collector, source));
  WriteV3(g, record + offsetof(ProbeHitRecord, point), ToCollectorPoint(g, collector, local_point));
  g.Write<u32>(record + offsetof(ProbeHitRecord, flags), filter_flags);
  std::memmove(g.Host(record + offsetof(ProbeHitRecord, extra)), g.Host(extra), 64);
  g.Write<u32>(record + offsetof(ProbeHitRecord, extra_word), g.Read<u32>(extra + 64));
  FinishAndAdd(g, collector, channel, record, word_a, word_b, word_c, distance, handle_record, nearest_only);
}

// Faces outer, probes inner; each face is a fan around its first corner. A
// face whose corners, vertex indices or normal lie past their arrays is
// skipped. The answer is 0 whatever was hit.
u32 ConvexHullCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector) {
  const s32 face_count = g.Read<s32>(shape + offsetof(ConvexHull, face_count));
  if (face_count < 1) return 0;
  GuestFrame frame(g, ProbeScratch::kSize);
  const u32 at = frame.Locals(), triangle = at + ProbeScratch::kTriangle;
  const Tag t = ReadTag(g, tag);
  const u32 vertices = g.Read<u32>(shape + offsetof(ConvexHull, vertices)), normals = g.Read<u32>(shape + offsetof(ConvexHull, normals));
  const u32 indices = g.Read<u32>(shape + offsetof(ConvexHull, corner_indices)), faces = g.Read<u32>(shape + offsetof(ConvexHull, faces));
  const auto counted = [&](u32 data) { return data != 0 ? core::CountedArrayCount(g, data) : 0u; };
  const u32 vertex_count = counted(vertices), normal_count = counted(normals), index_count = counted(indices);
  const u32 flip_scale = guest::core::title::kFloatMinusOne;

  for (u32 f = 0; f < u32(face_count); ++f) {
    const u32 face = faces + sizeof(HullFace) * f;
    const u32 first = g.Read<u8>(face + offsetof(HullFace, first)), corners = g.Read<u8>(face + offsetof(HullFace, corners));
    const u32 normal_index = g.Read<u8>(face + offsetof(HullFace, normal));
    if (normal_index >= normal_count || first + corners > index_count) continue;
    bool inside = true;
    for (u32 j = 0; j < corners; ++j) inside = inside && g.Read<u8>(indices + first + j) < vertex_count;
    if (!inside) continue;

    const Vec128 scale = math::Splat(g.Read<float>(g.Read<u8>(face + offsetof(HullFace, flip)) != 0 ? flip_scale
                                                                                              : guest::core::title::kFloatOne));
    math::Store(g, triangle + kTrianglePlane, math::Mul(g, scale, math::Load(g, normals + 16 * normal_index)));
    const u32 apex = vertices + 16 * g.Read<u8>(indices + first);
    const float offset = Dot3(g, apex, triangle + kTrianglePlane);
    for (u32 j = 0; j + 3 <= corners; ++j) {
      math::Store(g, triangle, math::Load(g, apex));
      math::Store(g, triangle + 16, math::Load(g, vertices + 16 * g.Read<u8>(indices + first + j + 1)));
      math::Store(g, triangle + 32, math::Load(g, vertices + 16 * g.Read<u8>(indices + first + j + 2)));
      g.Write<float>(triangle + kTriangleOffset, offset);
      g.Write<u32>(triangle + kTriangleFlags, j == 0 ? 0x57 : 0x56);
      ProbeTriangle(g, at, count, points, probes, t, collector);
    }
  }
  return 0;
}

// The block's triangles in order, probes inner. A block index the block array
// does not hold has no triangles.
u32 CollisionMeshCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector) {
  const Tag t = ReadTag(g, tag);
  MeshPartView view;
  if (!ViewMeshPart(g, shape, t.part, view) || view.count == 0) return 0;
  GuestFrame frame(g, ProbeScratch::kSize + 32);
  const u32 at = frame.Locals(), triangle = at + ProbeScratch::kTriangle;
  bool any = false;
  for (u32 i = 0; i < view.count; ++i) {
    const u32 record = LoadMeshTriangle(g, view, i, triangle, at + ProbeScratch::kSize);
    math::Store(g, triangle + kTrianglePlane,
                math::Load(g, view.planes + 16 * g.Read<u16>(record + offsetof(MeshTriangle, plane))));
    g.Write<u32>(triangle + kTriangleFlags, g.Read<u16>(record + offsetof(MeshTriangle, material)));
    any = ProbeTriangle(g, at, count, points, probes, t, collector) || any;
  }
  return any ? 1 : 0;
}

// Probes outer, spheres inner.
u32 SphereSetCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector) {
  constexpr u32 kSphereCount = 216, kSpheres = 224;
  if (count < 1) return 0;
  GuestFrame frame(g, ProbeScratch::kSize);
  const u32 at = frame.Locals();
  const Tag t = ReadTag(g, tag);
  const s32 spheres = g.Read<s32>(shape + kSphereCount);
  bool any = false;
  for (u32 k = 0; k < u32(count); ++k) {
    for (s32 s = 0; s < spheres; ++s) {
      any = ProbeSphere(g, at, points + 16 * k, probes + 64 * k, shape + kSpheres + 16 * u32(s), t, collector) || any;
    }
  }
  return any ? 1 : 0;
}

u32 SphereCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector) {
  if (count < 1) return 0;
  GuestFrame frame(g, ProbeScratch::kSize);
  const u32 at = frame.Locals(), sphere = at + ProbeScratch::kSphere;
  const Tag t = ReadTag(g, tag);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  bool any = false;
  for (u32 k = 0; k < u32(count); ++k) {
    WriteV3(g, sphere, V3{zero, zero, zero}, g.Read<float>(shape + offsetof(CollisionShape, radius)));
    any = ProbeSphere(g, at, points + 16 * k, probes + 64 * k, sphere, t, collector) || any;
  }
  return any ? 1 : 0;
}

GUEST_FUNCTION(0x820F8520, ConvexHullCollideProbes);
GUEST_FUNCTION(0x820F9010, CollisionMeshCollideProbes);
GUEST_FUNCTION(0x820F91B0, SphereSetCollideProbes);
GUEST_FUNCTION(0x820FA8C8, SphereCollideProbes);

}  // namespace corvale::guest::world::collision

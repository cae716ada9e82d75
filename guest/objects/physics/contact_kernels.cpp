// The contact solver's kernels over the work pool's body records: impulse
// directions, the impulse kernels, relative point velocity, the minimum
// ratio search, contact feature records, the near-duplicate test for cached
// contacts, strip triangles and the three-neighbour unlink.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "guest/math/routines.h"
#include "guest/objects/objects_internal.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

constexpr u32 kBodyFlags = offsetof(BodyRecord, flags);

// The member table of the impulse kernels: the first accumulator and its
// rows, the second accumulator (0 for none) and the flag it also needs.
struct ImpulseMember {
  u32 first, first_row;
  u32 second, second_row, second_flag;
};

// In the scalar mode the kernels are entered in, with the vector mode's
// answers (VectorWork), so that a call does not flip the float mode twice.
void AddScaled(Guest& g, u32 accumulator, u32 row, Vec128 lambda) {
  Store(g, accumulator, VectorWork(g.ctx, [&](auto& steps) {
          return steps.MultiplyAdd(steps.Input(lambda), steps.Input(Load(g, row)), steps.Input(Load(g, accumulator)));
        }));
}

template <ImpulseMember M>
void ApplyImpulse(Guest& g, u32 a, u32 b, u32 directions, float lambda) {
  const auto side = [&](u32 body, float scale, u32 row_offset) {
    const u32 flags = g.Read<u32>(body + kBodyFlags);
    if ((flags & BodyRecordFlag::kTakesImpulses) == 0) return;
    const Vec128 s = Splat(scale);
    AddScaled(g, body + M.first, directions + M.first_row + row_offset, s);
    if (M.second != 0 && (flags & M.second_flag) != 0) {
      AddScaled(g, body + M.second, directions + M.second_row + row_offset, s);
    }
  };
  side(a, lambda, 0);
  if (b != 0) side(b, -lambda, 16);
  Scalar(g);
}

// Rows: +0 J0 and +16 J1 (linear, A and B), +32 J2 and +48 J3 (angular).
constexpr u32 kTakes = BodyRecordFlag::kTakesImpulses, kAngular = BodyRecordFlag::kAngularAccumulator;
constexpr ImpulseMember kVelocity{0, 0, 16, 32, kTakes};
constexpr ImpulseMember kLin32Ang64{32, 0, 64, 32, kAngular};
constexpr ImpulseMember kLin48Ang64{48, 0, 64, 32, kAngular};
constexpr ImpulseMember kLin32{32, 0, 0, 0, 0};
constexpr ImpulseMember kLin48{48, 0, 0, 0, 0};
constexpr ImpulseMember kAng64{64, 32, 0, 0, 0};

}  // namespace

// J0 = fA n, J1 = fB n, J2 = wA (rA x n), J3 = wB (rB x n). Arguments:
// normal, offset A, offset B, two unused, scale vectors A and B, out J0 in
// r3..r10; the factors in f1 and f2; out J1, J2 and J3 on the stack. The
// vector mode is left in force: the row builders go on with vector work and
// with scalar steps made in either mode, and other callers enter the scalar
// mode before scalar work of their own.
void BuildContactDirections(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 normal = ctx.r3.u32, offset_a = ctx.r4.u32, offset_b = ctx.r5.u32, scale_a = ctx.r8.u32,
            scale_b = ctx.r9.u32, out_j0 = ctx.r10.u32;
  const float factor_a = static_cast<float>(ctx.f[1]), factor_b = static_cast<float>(ctx.f[2]);
  const u32 out_j1 = ReadStackArgument(g, 10), out_j2 = ReadStackArgument(g, 11), out_j3 = ReadStackArgument(g, 12);
  const CrossProduct cross(g);
  const Vec128 n = Load(g, normal);
  Store(g, out_j0, Mul(g, Splat(factor_a), n));
  Store(g, out_j1, Mul(g, Splat(factor_b), n));
  Store(g, out_j2, Mul(g, Load(g, scale_a), Cross(cross, Load(g, offset_a), n)));
  Store(g, out_j3, Mul(g, Load(g, scale_b), Cross(cross, Load(g, offset_b), n)));
}
GUEST_FUNCTION(0x820A67C8, BuildContactDirections);

GUEST_FUNCTION(0x820A61C0, ApplyImpulse<kVelocity>);
GUEST_FUNCTION(0x820A6270, ApplyImpulse<kLin32Ang64>);
GUEST_FUNCTION(0x820A6430, ApplyImpulse<kLin48Ang64>);
GUEST_FUNCTION(0x820A6340, ApplyImpulse<kLin32>);
GUEST_FUNCTION(0x820A6500, ApplyImpulse<kLin48>);
GUEST_FUNCTION(0x820A63B8, ApplyImpulse<kAng64>);

// v + omega x r of A, less that of B when there is a B; A's part is stored
// before B is looked at.
void RelativePointVelocity(Guest& g, u32 a, u32 b, u32 offset_a, u32 offset_b, u32 out) {
  const CrossProduct cross(g);
  Vec128 v = Add(g, Load(g, a), Cross(cross, Load(g, a + 16), Load(g, offset_a)));
  Store(g, out, v);
  if (b != 0) {
    v = Sub(g, v, Add(g, Load(g, b), Cross(cross, Load(g, b + 16), Load(g, offset_b))));
    Store(g, out, v);
  }
  Scalar(g);
}
GUEST_FUNCTION(0x820A6128, RelativePointVelocity);

// The groups hold 32 entries: a larger count is cut to 32, and an own entry
// outside them takes the initial bound (the title read past the groups).
void FindMinRatio(Guest& g, u32 object, s32 entry, u32 out_ratio, u32 out_index, u32 count) {
  const float zero = F(g, title::kRatioZero);
  const u32 n = std::min(count, RatioTest::kGroupSize);
  float best = F(g, guest::core::title::kBoxEmptyMin);
  s32 best_index = -1;
  if (entry >= 0 && entry < static_cast<s32>(RatioTest::kGroupSize)) {
    const float denominator = F(g, object + offsetof(RatioTest, denominators_2) + 4 * entry);
    if (denominator > zero) {
      best = -(F(g, object + offsetof(RatioTest, numerators_2) + 4 * entry) / denominator);
      best_index = entry;
    }
  }
  const u32 groups[2][3] = {
      {offsetof(RatioTest, numerators_1), offsetof(RatioTest, denominators_1), offsetof(RatioTest, enabled_1)},
      {offsetof(RatioTest, numerators_2), offsetof(RatioTest, denominators_2), offsetof(RatioTest, enabled_2)}};
  for (const auto& group : groups) {
    for (u32 j = 0; j < n; ++j) {
      if (g.Read<u8>(object + group[2] + j) == 0) continue;
      const float denominator = F(g, object + group[1] + 4 * j);
      if (!(denominator < zero)) continue;
      const float t = -(F(g, object + group[0] + 4 * j) / denominator);
      if (t < best) {
        best = t;
        best_index = static_cast<s32>(j);
      }
    }
  }
  g.Write<float>(out_ratio, best);
  g.Write<s32>(out_index, best_index);
}
GUEST_FUNCTION(0x820A6A00, FindMinRatio);

namespace {

using world::collision::PairResult;
using world::collision::ShapeRecord;

constexpr u32 kFirstIndex = offsetof(ShapeRecord, outline), kSecondIndex = kFirstIndex + 4;
constexpr u32 kKind = offsetof(ShapeRecord, kind);

u32 Vertex(Guest& g, u32 record, u32 index_field) { return record + 16 * g.Read<u32>(record + index_field); }
u32 FirstVertex(Guest& g, u32 record) { return Vertex(g, record, kFirstIndex); }

u16 FeatureId(Guest& g, u32 record, bool edge) {
  u32 id = g.Read<u32>(record + kKind) << 12 | (g.Read<u32>(record + kFirstIndex) & 63) << 6;
  if (edge) id |= g.Read<u32>(record + kSecondIndex) & 63;
  return static_cast<u16>(id);
}

void FinishFeature(Guest& g, u32 out, u16 first, u16 second) {
  PairResult& result = g.At<PairResult>(out);
  result.key_a = first;
  result.key_b = second;
  result.tags = 0;
}

}  // namespace

u32 MakeVertexVertexContact(Guest& g, u32 a, u32 b, u32 out) {
  std::memmove(g.Host(out), g.Host(FirstVertex(g, a)), 16);
  std::memmove(g.Host(out + 16), g.Host(FirstVertex(g, b)), 16);
  FinishFeature(g, out, FeatureId(g, a, false), FeatureId(g, b, false));
  return 1;
}
GUEST_FUNCTION(0x820A5A20, MakeVertexVertexContact);

bool MakeVertexEdgeContact(Guest& g, u32 a, u32 b, u32 out) {
  if (g.At<ShapeRecord>(b).edge_mask == 0) return false;
  std::memmove(g.Host(out), g.Host(FirstVertex(g, a)), 16);
  // The edge's point nearest to the vertex: the closest-point routine clamps
  // at the length it is given, here the edge's own.
  const u32 start = FirstVertex(g, b), end = Vertex(g, b, kSecondIndex);
  GuestFrame frame(g, 16);
  const u32 along = frame.Locals();
  math::Store(g, along, Sub(g, Load(g, end), Load(g, start)));
  const float length = math::Normalize(g, along);
  math::Call(g, guest::math::routine::ClosestPointOnSegment, start, end, out, out + 16, length);
  FinishFeature(g, out, FeatureId(g, a, false), FeatureId(g, b, true));
  return true;
}
GUEST_FUNCTION(0x820A5A90, MakeVertexEdgeContact);

// The record after the last is the query; a NaN difference is below the
// tolerance (the test is "not at or above").
bool IsRecordDistinct(Guest& g, u32, u32 records, s32 count) {
  if (count <= 0) return true;
  const u32 query = records + CachedContact::kSize * static_cast<u32>(count);
  const Vec128 mask = Load(g, guest::core::title::kSignMask), tolerance = Load(g, guest::objects::title::kDuplicateTolerance);
  bool distinct = true;
  for (s32 i = 0; i < count && distinct; ++i) {
    const u32 record = records + CachedContact::kSize * static_cast<u32>(i);
    if ((g.At<CachedContact>(record).flags & 1) == 0) continue;
    bool match = true;
    for (u32 v = 0; v < 3 && match; ++v) {
      const u32 at = static_cast<u32>(offsetof(CachedContact, vectors)) + 16 * v;
      // The sign mask negates by its set sign bits: clearing them gives |q - r|.
      const Vec128 d = _mm_andnot_si128(mask, Sub(g, Load(g, query + at), Load(g, record + at)));
      for (unsigned lane = 0; lane < 4; ++lane) match = match && !(FloatElement(d, lane) >= FloatElement(tolerance, lane));
    }
    distinct = !match;
  }
  Scalar(g);
  return distinct;
}
GUEST_FUNCTION(0x820A6948, IsRecordDistinct);

void AppendStripTriangles(Guest& g, u32 buffer, u32 vertices, u32, u32 indices, u32 counts, u32 polygons) {
  u32 start = 0;
  for (u32 p = 0; p < polygons; ++p) {
    const u32 c = g.Read<u8>(counts + p);
    for (u32 k = 0; k + 2 < c; ++k) {
      const u32 count = g.At<TriangleList>(buffer).count;
      if (count >= TriangleList::kCapacity) break;
      const u32 slot = TriangleList::Triangle(buffer, count);
      for (u32 v = 0; v < 3; ++v) {
        std::memmove(g.Host(slot + 16 * v), g.Host(vertices + 16 * g.Read<u8>(indices + start + k + v)), 16);
      }
      g.At<TriangleList>(buffer).count = count + 1;
    }
    start += c;
  }
}
GUEST_FUNCTION(0x820A6CB8, AppendStripTriangles);

// A missing (0) neighbour is skipped; the title would write at address 8 or 12.
void UnlinkThreeNeighbours(Guest& g, u32 record) {
  g.Write<u8>(record + 32, 0);
  for (u32 k = 0; k < 3; ++k) {
    const u32 neighbour = g.Read<u32>(record + 4 * k);
    if (neighbour == 0) continue;
    if (g.Read<u32>(neighbour + 8) == record) {
      g.Write<u32>(neighbour + 8, 0);
    } else if (g.Read<u32>(neighbour + 12) == record) {
      g.Write<u32>(neighbour + 12, 0);
    }
  }
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(record + 4 * k, 0);
}
GUEST_FUNCTION(0x820A5B78, UnlinkThreeNeighbours);

}  // namespace corvale::guest::objects::physics

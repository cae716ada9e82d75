// Vector routines over records of their callers: the support record filled
// as a polygon and transformed, triangle fans, the sample accumulator, the
// packed 11-11-10 vector, the local-frame expression of a primitive, the
// coefficient table and the rotation of a record's vectors.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "guest/objects/objects_internal.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/objects/physics/vector_accumulator.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

using world::collision::ShapeRecord;
namespace shape_record = world::collision::shape_record;

// The record holds 64 vertices and 64 index values; longer polygons are
// cut to 64 (the title's data never has more).
void SupportRecordSetPolygon(Guest& g, u32 record, u32 vertex_count, u32 vertices, u32 index_count, u32 indices,
                             u32 parameter) {
  if (vertex_count > shape_record::kMaxEntries || index_count > shape_record::kMaxEntries) {
    QEL_LOG(g_objects_log, qel::log::kWarning,
            "guest.objects: a support polygon of {} vertices and {} indices is cut to {}", vertex_count, index_count,
            shape_record::kMaxEntries);
    vertex_count = std::min(vertex_count, shape_record::kMaxEntries);
    index_count = std::min(index_count, shape_record::kMaxEntries);
  }
  g.Write<u32>(record + At(offsetof(ShapeRecord, count)), index_count);
  g.Write<u32>(record + At(offsetof(ShapeRecord, feature_id)), parameter);
  g.Write<u32>(record + At(offsetof(ShapeRecord, kind)), shape_record::kPolygonKind);
  g.Write<u32>(record + At(offsetof(ShapeRecord, vertex_count)), vertex_count);
  for (u32 i = 0; i < index_count; ++i) {
    g.Write<u32>(record + At(offsetof(ShapeRecord, outline)) + 4 * i, g.Read<u8>(indices + i));
  }
  std::memmove(g.Host(record), g.Host(vertices), 16 * vertex_count);
}
GUEST_FUNCTION(0x820A0038, SupportRecordSetPolygon);

// p = M3 + M0 a + M1 b + M2 c, summed in that order.
void SupportRecordTransform(Guest& g, u32 record, u32 matrix) {
  if (g.Read<u32>(record + At(offsetof(ShapeRecord, kind))) == shape_record::kDiscKind) return;
  const u32 count = g.Read<u32>(record + At(offsetof(ShapeRecord, vertex_count)));
  const Vec128 m0 = Load(g, matrix), m1 = Load(g, matrix + 16), m2 = Load(g, matrix + 32), m3 = Load(g, matrix + 48);
  for (u32 i = 0; i < count; ++i) {
    const u32 vertex = record + 16 * i;
    const Vec128 p = Load(g, vertex);
    Vec128 r = MulAdd(g, m0, Permute(g, p, title::kTransformSpread[0]), m3);
    r = MulAdd(g, m1, Permute(g, p, title::kTransformSpread[1]), r);
    r = MulAdd(g, m2, Permute(g, p, title::kTransformSpread[2]), r);
    Store(g, vertex, r);
  }
  Scalar(g);
}
GUEST_FUNCTION(0x820A0098, SupportRecordTransform);

void TriangleListAddFan(Guest& g, u32 list, u32 vertices, u32 n) {
  for (u32 k = 2; k < n; ++k) {
    const u32 count = g.At<TriangleList>(list).count;
    if (count >= TriangleList::kCapacity) continue;
    const u32 slot = TriangleList::Triangle(list, count);
    std::memmove(g.Host(slot), g.Host(vertices), 16);
    std::memmove(g.Host(slot + 16), g.Host(vertices + 16 * (k - 1)), 32);
    g.At<TriangleList>(list).count = count + 1;
  }
}
GUEST_FUNCTION(0x820A01D0, TriangleListAddFan);

void VectorAccumulatorAdd(Guest& g, u32 accumulator, u32 a, u32 b, u32 c, float scalar, u32 id) {
  const u32 count = g.Read<u32>(accumulator + At(offsetof(VectorAccumulator, count)));
  if (count >= VectorAccumulator::kCapacity) return;
  Store(g, accumulator, Add(g, Load(g, accumulator), Load(g, a)));
  Store(g, accumulator + 16, Add(g, Load(g, accumulator + 16), Load(g, b)));
  Store(g, accumulator + 32, Add(g, Load(g, accumulator + 32), Load(g, c)));
  // The scalar sum in the vector mode the adds left, with the scalar mode's
  // answer (ScalarStep): the caller goes on with vector work.
  const u32 sum = accumulator + At(offsetof(VectorAccumulator, scalar));
  g.Write<float>(sum, ScalarStep(g.ctx, [](float x, float y) { return Single(AddSingle(x, y)); }, F(g, sum), scalar));
  g.Write<u32>(accumulator + At(offsetof(VectorAccumulator, ids)) + 4 * count, id);
  g.Write<u32>(accumulator + At(offsetof(VectorAccumulator, count)), count + 1);
}
GUEST_FUNCTION(0x820A0F90, VectorAccumulatorAdd);

// The mean of two samples or more: the first sum normalised, the others and
// the scalar sum divided by the count. It runs in the mode it finds (the
// clustering finishes one accumulator after another between stretches of
// vector work): the factor and the scalar sum are scalar steps with the
// scalar mode's answers (ScalarStep), and the normalising's length is not
// used, so its vector work leaves the vector mode in force.
void VectorAccumulatorFinish(Guest& g, u32 accumulator) {
  const s32 count = g.Read<s32>(accumulator + At(offsetof(VectorAccumulator, count)));
  if (count >= 2) {
    const float k = ScalarStep(
        g.ctx, [n = static_cast<double>(count)](float unit) { return Single(DivideSingle(unit, n)); }, F(g, title::kUnit));
    g.CallLeavingMode(guest::math::routine::Vec3Normalize, accumulator);
    const Vec128 factor = math::Splat(k);
    Store(g, accumulator + 16, Mul(g, Load(g, accumulator + 16), factor));
    Store(g, accumulator + 32, Mul(g, Load(g, accumulator + 32), factor));
    const u32 sum = accumulator + At(offsetof(VectorAccumulator, scalar));
    g.Write<float>(sum, ScalarStep(g.ctx, [k](float x) { return Single(MultiplySingle(x, k)); }, F(g, sum)));
  }
  g.Write<u8>(accumulator + At(offsetof(VectorAccumulator, finished)), 1);
}
GUEST_FUNCTION(0x820A1098, VectorAccumulatorFinish);

// An unfinished sum is normalised in a copy: asking does not change the
// accumulator. The normalising (its length dropped), the dot product and its
// comparison are one stretch in the vector mode: the comparison leaves it
// only for a denormal threshold. While the normalising's own body is what
// its call would run, its work is done here on the copy in registers;
// otherwise the copy goes to the stack for the call.
u32 VectorAccumulatorIsFacing(Guest& g, u32 accumulator, u32 direction) {
  if (g.Read<s32>(accumulator + At(offsetof(VectorAccumulator, count))) <= 0) return 1;
  Vec128 sum = Load(g, accumulator);
  if (g.Read<u8>(accumulator + At(offsetof(VectorAccumulator, finished))) == 0) {
    if (g.RunsLinkedBody(guest::math::routine::Vec3Normalize)) [[likely]] {
      float length;
      math::Vec3NormalizeHeld(g, sum, length);
    } else {
      GuestFrame frame(g, 16);
      Store(g, frame.Locals(), sum);
      g.CallLeavingMode(guest::math::routine::Vec3Normalize, frame.Locals());
      sum = Load(g, frame.Locals());
    }
  }
  float dot = FloatElement(VectorDotProduct3(g.ctx, sum, Load(g, direction)), 0);
  float threshold = F(g, guest::core::title::kFacingThreshold);
  EnterScalarModeToCompare(g.ctx, dot, threshold);
  return dot > threshold ? 1 : 0;
}
GUEST_FUNCTION(0x820A1000, VectorAccumulatorIsFacing);

void UnpackVector11_11_10(Guest& g, u32 out, u32 packed_address) {
  Scalar(g);
  const u32 packed = g.Read<u32>(packed_address);
  const s32 x = static_cast<s32>(packed) >> 21;
  const s32 y = static_cast<s32>(packed << 11) >> 21;
  const s32 z = static_cast<s32>(packed << 22) >> 22;
  const float s1 = F(g, guest::objects::title::kUnpackScaleXy), s2 = F(g, guest::objects::title::kUnpackScaleZ);
  g.Write<float>(out, Single(MultiplySingle(static_cast<float>(x), s1)));
  g.Write<float>(out + 4, Single(MultiplySingle(static_cast<float>(y), s1)));
  g.Write<float>(out + 8, Single(MultiplySingle(static_cast<float>(z), s2)));
}
GUEST_FUNCTION(0x820A1590, UnpackVector11_11_10);

// The fourth lanes of the three output vectors are left as they were.
void ToLocalFrame(Guest& g, u32 out, u32 in, u32 frame) {
  const Vec128 r0 = Load(g, frame), r1 = Load(g, frame + 16), r2 = Load(g, frame + 32), origin = Load(g, frame + 48);
  const auto local = [&](u32 at, Vec128 v) {
    const float x = Dot3(g, r0, v), y = Dot3(g, r1, v), z = Dot3(g, r2, v);
    math::StoreXyz(g, at, x, y, z);
  };
  local(out, math::Sub(g, Load(g, in), origin));
  local(out + 16, math::Sub(g, Load(g, in + 16), origin));
  local(out + 32, Load(g, in + 32));
  g.Write<u32>(out + 48, g.Read<u32>(in + 48));
}
GUEST_FUNCTION(0x820A1610, ToLocalFrame);

void CoefficientTableInit(Guest& g, u32 table, u32 mode) {
  const u32 one = g.Read<u32>(title::kUnit), zero = g.Read<u32>(title::kNeutral);
  g.Write<u32>(table, one);
  g.Write<u32>(table + 4, zero);
  g.Write<u32>(table + 8, zero);
  std::memset(g.Host(table + 12), 0, 144);
  if (mode == 1) {
    const u32 value = g.Read<u32>(title::kCoefficientMode1);
    for (u32 offset : {12u, 16u, 28u, 32u}) g.Write<u32>(table + offset, value);
  } else {
    for (u32 entry = 0; entry < 6; ++entry) g.Write<u32>(table + 12 + 28 * entry, one);
  }
  for (u32 offset : {156u, 160u, 164u}) g.Write<u32>(table + offset, 0xFFFFFFFF);
  g.Write<u32>(table + 168, zero);
  for (u32 offset : {172u, 176u, 180u}) g.Write<u32>(table + offset, 0);
}
GUEST_FUNCTION(0x8209F968, CoefficientTableInit);

// L(v) = M0 a + M1 b + M2 c; points are M3 + L(v).
void RotateRecordVectors(Guest& g, u32 record, u32 matrix) {
  const Vec128 m0 = Load(g, matrix), m1 = Load(g, matrix + 16), m2 = Load(g, matrix + 32), m3 = Load(g, matrix + 48);
  const auto rotate = [&](u32 at) {
    const Vec128 v = Load(g, at);
    Vec128 r = Mul(g, m0, Permute(g, v, title::kRotateSpread[0]));
    r = MulAdd(g, m1, Permute(g, v, title::kRotateSpread[1]), r);
    return MulAdd(g, m2, Permute(g, v, title::kRotateSpread[2]), r);
  };
  Store(g, record, rotate(record));
  const s32 count = g.Read<s32>(record + 20);
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = record + 32 + 64 * static_cast<u32>(i);
    Store(g, entry, rotate(entry));
    Store(g, entry + 16, Add(g, m3, rotate(entry + 16)));
    Store(g, entry + 32, Add(g, m3, rotate(entry + 32)));
  }
  Scalar(g);
}
GUEST_FUNCTION(0x8209FED8, RotateRecordVectors);

}  // namespace corvale::guest::objects::physics

// A convex polygon turned into a fan of lit, textured triangle nodes taken
// from the node pool and appended to a triangle list's ring.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"

namespace corvale::guest::render {

namespace {

namespace title = guest::core::title;

// Triangle node: three positions, three colours, three (u, v), three normals,
// ring links.
constexpr u32 kColours = 48, kCoordinates = 60, kNormals = 96, kNext = 144, kPrevious = 148;
// Triangle list: ring head, count.
constexpr u32 kListHead = 0, kListCount = 4;

// The brightness of one vertex: its normal through the normal matrix,
// normalised, against the reversed light direction; the scaled value's low
// eight bits (truncated toward zero through a doubleword).
u32 Brightness(Guest& g, u32 normal, u32 rows, Vec128 toward_light, u32 scratch) {
  const Vec128 n = math::Load(g, normal);
  Vec128 m = math::Mul(g, math::Load(g, rows), math::Permute(g, n, guest::math::SplatControlA[0]));
  m = math::MulAdd(g, math::Load(g, rows + 16), math::Permute(g, n, guest::math::SplatControlA[1]), m);
  m = math::MulAdd(g, math::Load(g, rows + 32), math::Permute(g, n, guest::math::SplatControlA[2]), m);
  math::Store(g, scratch, m);
  g.Call(guest::math::routine::Vec3Normalize, scratch);
  const float d = math::Dot3(g, math::Load(g, scratch), toward_light);
  math::Scalar(g);
  const float zero = g.Read<float>(title::kFloatZero);
  const float s = static_cast<float>(static_cast<double>(zero > d ? zero : d) * g.Read<float>(title::kMathConstUnitToByte));
  return static_cast<u32>(ConvertToDoublewordTruncated(s)) & 0xFFu;
}

void AppendToRing(Guest& g, u32 list, u32 node) {
  const u32 head = g.Read<u32>(list + kListHead);
  if (head == 0) {
    g.Write<u32>(list + kListHead, node);
    g.Write<u32>(node + kNext, node);
    g.Write<u32>(node + kPrevious, node);
    return;
  }
  const u32 last = g.Read<u32>(head + kPrevious);
  g.Write<u32>(node + kPrevious, last);
  g.Write<u32>(node + kNext, head);
  g.Write<u32>(last + kNext, node);
  g.Write<u32>(head + kPrevious, node);
}

void BuildFan(Guest& g, u32 list, u32 positions, u32 normals, s32 count, bool lit, u32 rows, u32 light,
                           u32 texture) {
  GuestFrame frame(g, 32);
  const u32 scratch = frame.Locals(), q = scratch + 16;
  const Vec128 toward_light = math::Xor(math::Load(g, light), math::Load(g, title::kSignMask));
  for (s32 i = 1; i < count - 1; ++i) {
    const u32 vertex[3] = {0, static_cast<u32>(i), static_cast<u32>(i + 1)};
    u32 bright[3] = {255, 255, 255};
    if (lit) {
      for (u32 j = 0; j < 3; ++j) bright[j] = Brightness(g, normals + 16 * vertex[j], rows, toward_light, scratch);
    }
    if ((bright[0] | bright[1] | bright[2]) == 0) continue;
    const u32 node = g.Call(guest::objects::routine::EntryRingPopHead, g.Read<u32>(title::kRegistryPool));
    if (node == 0) return;
    AppendToRing(g, list, node);
    for (u32 j = 0; j < 3; ++j) {
      const Vec128 p = math::Load(g, positions + 16 * vertex[j]);
      math::Store(g, q, _mm_and_si128(p, math::Load(g, title::kLaneMask)));
      g.Write<u32>(q + 12, g.Read<u32>(title::kFloatOne));
      g.Call(guest::math::routine::Vec4MulMat44, texture, q, scratch);
      math::Store(g, node + 16 * j, p);
      g.Write<u32>(node + kColours + 4 * j, (bright[j] << 24) | 0x00FFFFFFu);
      g.Write<u32>(node + kCoordinates + 8 * j, g.Read<u32>(scratch));
      g.Write<u32>(node + kCoordinates + 8 * j + 4, g.Read<u32>(scratch + 4));
      math::Store(g, node + kNormals + 16 * j, math::Load(g, normals + 16 * vertex[j]));
    }
    g.Write<u32>(list + kListCount, g.Read<u32>(list + kListCount) + 1);
  }
}

}  // namespace

// (-, list r4, positions r5, normals r6, count r7, lighting flag r8 (low
// byte), normal matrix r9, light direction r10, texture matrix on the stack):
// one argument more than a typed body takes.
void AppendLitFanTriangles(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 texture = ReadStackArgument(g, 8);
  BuildFan(g, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, static_cast<s32>(ctx.r7.u32), (ctx.r8.u32 & 0xFFu) != 0,
                        ctx.r9.u32, ctx.r10.u32, texture);
}
GUEST_FUNCTION(0x820B86B8, AppendLitFanTriangles);

}  // namespace corvale::guest::render

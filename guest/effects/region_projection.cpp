// The projection of a region object onto the world geometry inside a cube:
// the registry entry of the region is found or claimed, the cube placed at
// the projector's transform (turned about its second row by an explicit or a
// random angle), the broad phase asked for what the cube's box touches, and
// every accepted static and body target handed to the registry's part
// clipping with its projection matrix. All of it runs under the registry's
// stripe of the striped lock.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/effects/stripe_hold.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/world.h"

namespace corvale::guest::effects {
namespace {

using namespace broad_phase;
using math::Load;
using math::Store;

// The frame's locals, 51,216 bytes with the linkage area.
struct ProjectionFrame {
  static constexpr u32 kLock = 0;
  static constexpr u32 kCornerA = 16, kCornerB = 24, kDimensions = 32;
  static constexpr u32 kMatrix = 48;
  static constexpr u32 kRotation = kMatrix + 64;
  static constexpr u32 kLocalPlanes = kRotation + 48;
  static constexpr u32 kWorldPlanes = kLocalPlanes + 96;
  static constexpr u32 kCorners = kWorldPlanes + 96;
  static constexpr u32 kBox = kCorners + 128;
  static constexpr u32 kQuery = kBox + 32;
  static constexpr u32 kArea = kQuery + sizeof(VolumeQuery);
  static constexpr u32 kEntry = kArea + ((sizeof(ResultArea) + 15) & ~15u);
  static constexpr u32 kTarget = kEntry + 32;
  static constexpr u32 kProjection = kTarget + 64;
  static constexpr u32 kEnd = kProjection + 64;
  static constexpr u32 kLocals = 51216 - GuestFrame::kLinkageSize;
};
static_assert(ProjectionFrame::kEnd <= ProjectionFrame::kLocals);

constexpr u32 kEntrySize = sizeof(world::ObjectRegistryBucket);

// The registry entry of the handle: its own, else the first free one (no
// ring, and a handle that is 0 or no longer live), which is claimed; 0 when
// there is neither. The count is read again before every comparison.
u32 FindOrClaimEntry(Guest& g, u32 registry, u32 handle, u32* index) {
  const u32 entries_at = registry + offsetof(world::ObjectRegistry, buckets);
  for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(entries_at)); ++i) {
    const u32 entry = g.Read<u32>(entries_at) + kEntrySize * i;
    if (g.Read<u32>(entry) == handle) {
      *index = i;
      return entry;
    }
  }
  for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(entries_at)); ++i) {
    const u32 entry = g.Read<u32>(entries_at) + kEntrySize * i;
    if (g.Read<u32>(entry + offsetof(world::ObjectRegistryBucket, first)) != 0) continue;
    const u32 held = g.Read<u32>(entry);
    if (held == 0 || core::ResolveHandle(g, held) == 0) {
      g.Write<u32>(entry, handle);
      *index = i;
      return entry;
    }
  }
  return 0;
}

u32 TypeOf(Guest& g, u32 object) { return g.CallVirtual<u32>(object, 0); }

struct PartCall {
  u32 registry, index, entry, planes, matrix, target, projection, word_a, word_b, byte;
};

void AddPart(Guest& g, const PartCall& c, u32 node, u32 shape, u32 part, u32 record) {
  GuestFrame call(g, StackArgumentFrameLocals(13));
  WriteStackArgument(g, call, 8, c.matrix);
  WriteStackArgument(g, call, 9, c.target);
  WriteStackArgument(g, call, 10, c.projection);
  WriteStackArgument(g, call, 11, c.word_a);
  WriteStackArgument(g, call, 12, c.word_b);
  WriteStackArgument(g, call, 13, c.byte);
  g.CallAt(AddressOf(input::routine::BuildMeshMark), c.registry, c.index, c.entry, node, shape, part, record, c.planes);
}

}  // namespace

// r3 registry, r4 collision group, r5 transform, r7 random-angle flag, r9 and
// r10 passed on, f1 size, f2 angle; in the caller's frame the region's
// handle, a byte passed on and the target kinds.
void ProjectRegionOntoBox(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 registry = ctx.r3.u32, group = ctx.r4.u32, transform = ctx.r5.u32;
  const bool random_angle = (ctx.r7.u32 & 0xFF) != 0;
  const u32 word_a = ctx.r9.u32, word_b = ctx.r10.u32;
  EnterScalarFloatMode(ctx);
  const float size = static_cast<float>(ctx.f[1]);
  const float given_angle = static_cast<float>(ctx.f[2]);
  const u32 handle = ReadStackArgument<u32>(g, 8);
  const u32 pass_byte = ReadStackArgument<u32>(g, 9) & 0xFF;
  const u32 kinds = ReadStackArgument<u32>(g, 10);

  GuestFrame frame(g, ProjectionFrame::kLocals);
  const u32 at = frame.Locals();
  const u32 a = at + ProjectionFrame::kCornerA, b = at + ProjectionFrame::kCornerB, d = at + ProjectionFrame::kDimensions;
  const u32 matrix = at + ProjectionFrame::kMatrix, rotation = at + ProjectionFrame::kRotation;
  const u32 local_planes = at + ProjectionFrame::kLocalPlanes, world_planes = at + ProjectionFrame::kWorldPlanes;
  const u32 corners = at + ProjectionFrame::kCorners, box = at + ProjectionFrame::kBox;
  const u32 query = at + ProjectionFrame::kQuery, area = at + ProjectionFrame::kArea;
  const u32 entry_copy = at + ProjectionFrame::kEntry, target = at + ProjectionFrame::kTarget;
  const u32 projection = at + ProjectionFrame::kProjection;

  const StripeHold hold(g, at + ProjectionFrame::kLock, registry);
  u32 index = 0;
  const u32 entry = FindOrClaimEntry(g, registry, handle, &index);
  if (entry == 0) return;
  // The title hands object 0 to the corner and dimension readers when the
  // handle is 0 or stale; the entry stays claimed and nothing is projected.
  const u32 region = core::ResolveHandle(g, handle);
  if (region == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: the region {:08X} of a projection is not live; nothing projected", handle);
    return;
  }
  g.Call(routine::ComputeSurfacePixelSize, a, region);
  g.Call(routine::GetCornerBPixels, b, region);
  if (g.Call(input::routine::GetLinkedImageSize, region, d) == 0) return;

  std::memcpy(g.Host(matrix), g.Host(transform), 64);
  EnterScalarFloatMode(ctx);
  const float h = g.Read<float>(core::title::kFloatHalf) * size;
  g.Call(math::routine::OrthoFrustumPlanes, local_planes, -h, h, -h, h, h, -h);

  float angle = given_angle;
  if (random_angle) {
    const float r = g.Call(core::routine::RandomFloatUnseeded);
    EnterScalarFloatMode(ctx);
    angle = g.Read<float>(guest::script::title::kHeadingWrapHigh) * r;
  }
  EnterScalarFloatMode(ctx);
  if (!(angle == g.Read<float>(core::title::kFloatZero))) {
    g.Call(math::routine::Mat33FromAxisAngle, rotation, transform + 16, angle);
    const Vec128 r0 = Load(g, rotation), r1 = Load(g, rotation + 16), r2 = Load(g, rotation + 32);
    for (const u32 row : {matrix, matrix + 32}) {
      const Vec128 v = Load(g, row);
      Vec128 turned = math::Mul(g, math::Permute(g, v, math::SplatControlA[0]), r0);
      turned = math::MulAdd(g, math::Permute(g, v, math::SplatControlA[1]), r1, turned);
      turned = math::MulAdd(g, math::Permute(g, v, math::SplatControlA[2]), r2, turned);
      Store(g, row, turned);
    }
  }
  g.Call(render::routine::TransformBoundsByMatrix, world_planes, local_planes, matrix);
  g.Call(math::routine::FrustumCornersFromPlanes, local_planes, corners);
  std::memcpy(g.Host(box), g.Host(corners), 16);
  std::memcpy(g.Host(box + 16), g.Host(corners + 7 * 16), 16);
  g.Call(math::routine::TransformBox, box, box, matrix);

  std::memset(g.Host(query), 0, sizeof(VolumeQuery));
  g.Write<u32>(query + offsetof(QueryHeader, group), group);
  g.Write<u32>(query + offsetof(QueryHeader, results), area);
  g.Write<u32>(query + offsetof(QueryHeader, kind), title::kBoxQueryKind);
  std::memcpy(g.Host(query + offsetof(VolumeQuery, volume)), g.Host(box), 32);
  g.Write<s32>(area + offsetof(ResultArea, static_count), 0);
  g.Write<s32>(area + offsetof(ResultArea, body_count), 0);
  g.Call(routine::BoxQueryRun, query);

  const PartCall part{registry, index, entry, world_planes, matrix, target, projection, word_a, word_b, pass_byte};
  const u32 region_type = g.Call(input::routine::Class556GetType);
  // Entries are read as far as the area holds them, whatever the counts say.
  const auto held = [&](u32 count_at, s32 capacity) {
    const s32 n = g.Read<s32>(area + count_at);
    return static_cast<u32>(n < 0 ? 0 : n > capacity ? capacity : n);
  };
  if (kinds & 1) {
    u32 previous = 0;
    for (u32 k = 0; k < held(offsetof(ResultArea, static_count), kStaticResults); ++k) {
      const u32 result = area + sizeof(StaticResult) * k;
      std::memcpy(g.Host(entry_copy), g.Host(result), sizeof(StaticResult));
      const u32 shape = g.Read<u32>(entry_copy + 4);
      if (TypeOf(g, shape) != region_type) continue;
      const u32 node = g.Read<u32>(entry_copy);
      if (g.Read<u16>(node + 200) & 0x0004) g.CallVirtual(node, 26);
      std::memcpy(g.Host(target), g.Host(node + 128), 64);
      if (node != previous) {
        g.Call(world::routine::BuildRectMappedMatrix, registry, projection, matrix, target, local_planes, a, b, d);
      }
      previous = node;
      const u32 linked = g.Read<u32>(node + 240);
      if (linked != 0 && g.Read<u8>(linked + 109) == 0) AddPart(g, part, node, shape, g.Read<u32>(entry_copy + 8), 0);
    }
  }
  if (kinds & 2) {
    for (u32 k = 0; k < held(offsetof(ResultArea, body_count), kBodyResults); ++k) {
      const u32 result = area + offsetof(ResultArea, bodies) + sizeof(BodyResult) * k;
      std::memcpy(g.Host(entry_copy), g.Host(result), sizeof(BodyResult));
      const u32 shape = g.Read<u32>(entry_copy + 4), node = g.Read<u32>(entry_copy);
      if (TypeOf(g, shape) != region_type || TypeOf(g, node) != g.Call(render::routine::Class45GetType)) continue;
      const u32 record = g.Read<u16>(entry_copy + offsetof(BodyResult, record));
      std::memcpy(g.Host(target), g.Host(g.Read<u32>(node + 468) + 288 * record), 64);
      g.Call(world::routine::BuildRectMappedMatrix, registry, projection, matrix, target, local_planes, a, b, d);
      const u32 linked = g.Read<u32>(node + 240);
      if (linked != 0 && g.Read<u8>(linked + 119) == 0) AddPart(g, part, node, shape, g.Read<u32>(entry_copy + 8), record);
    }
  }
}
GUEST_FUNCTION(0x8215C468, ProjectRegionOntoBox);

}  // namespace corvale::guest::effects

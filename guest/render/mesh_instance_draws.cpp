// Draws of a node as an instance of a loaded mesh: the skinned form walks
// the parts of one level of detail with one bone or a palette of bone
// matrices per part, the static form draws the one part its selector names.
// Each part binds its vertex streams and issues one indexed triangle list.
#include <cstring>

#include "guest/console/routines.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/platform/routines.h"
#include "guest/render/draw_item.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kWhite = 0xFFFFFFFF;
inline constexpr u32 kIndexedTriangles = 4;
inline constexpr u32 kPaletteEntries = 125;
inline constexpr u32 kMatrixBytes = 64;

// The node's fields the draws read (a Class45).
struct MeshNode {
  SpatialNode node;  // the state block's matrix at +16
  u8 pad252[148];
  be<u32> single_bones;  // Array64 of bone matrices, one bone per part
  u8 pad404[8];
  be<u32> variant;
  be<float> level;
  be<u32> palette_bones;  // Array64 of bone matrices for the palette
};
GUEST_OFFSET(MeshNode, single_bones, 400);
GUEST_OFFSET(MeshNode, variant, 412);
GUEST_OFFSET(MeshNode, level, 416);
GUEST_OFFSET(MeshNode, palette_bones, 420);
inline constexpr u32 kNodeTextureSource = 116;
inline constexpr u32 kNodeHandleRef = 256;
inline constexpr u32 kNodeStateFlags = 104;
inline constexpr u16 kCameraAnchored = 0x0008;

struct DrawInstanceParams {
  u8 pad0[20];
  be<float> fade;
  u8 pad24[4];
  be<u32> selector;
  u8 pad32[11];
  u8 skinning_mode;
};
GUEST_OFFSET(DrawInstanceParams, fade, 20);
GUEST_OFFSET(DrawInstanceParams, selector, 28);
GUEST_OFFSET(DrawInstanceParams, skinning_mode, 43);

struct SkinnedResource {
  be<u32> variants;  // 8-byte entries {palette part tables, single-bone part tables}
  u8 pad4[4];
  be<u32> bone_lists;
  be<u32> vertex_ranges;
  be<u32> streams;  // counted array
  u8 pad20[8];
  u8 library_block[4];  // +28
};
GUEST_OFFSET(SkinnedResource, bone_lists, 8);
GUEST_OFFSET(SkinnedResource, vertex_ranges, 12);
GUEST_OFFSET(SkinnedResource, streams, 16);
GUEST_OFFSET(SkinnedResource, library_block, 28);

struct IndexRange {
  be<u32> first;
  be<u32> triangles;
};

struct SkinnedPart {
  IndexRange stages[4];
  u8 stage_count;
  u8 pad33[3];
  be<u32> vertex_range;
  u8 pad40[4];
  be<u16> bones;  // the bone list's offset; in mode 1 the bone itself
  be<u16> bone_count;
};
GUEST_OFFSET(SkinnedPart, stage_count, 32);
GUEST_OFFSET(SkinnedPart, vertex_range, 36);
GUEST_OFFSET(SkinnedPart, bones, 44);
GUEST_OFFSET(SkinnedPart, bone_count, 46);
GUEST_SIZE(SkinnedPart, 48);

struct StaticResource {
  be<u32> vertex_ranges;
  be<u32> group_first_parts;  // u16 per group, 4 bytes apart
  be<u32> parts;
  be<u32> streams;  // counted array
  u8 pad16[8];
  u8 library_block[4];  // +24
};
GUEST_OFFSET(StaticResource, group_first_parts, 4);
GUEST_OFFSET(StaticResource, parts, 8);
GUEST_OFFSET(StaticResource, streams, 12);
GUEST_OFFSET(StaticResource, library_block, 24);

struct StaticPart {
  be<u32> vertex_range;
  IndexRange ranges[2];
};
GUEST_SIZE(StaticPart, 20);
inline constexpr u32 kStaticPartBytes = 24;

inline constexpr u32 kMeshScale = 112;
inline constexpr u32 kSkinnedResource = 448;
inline constexpr u32 kStaticResource = 416;
inline constexpr u32 kSkinnedMeshHandle = 92;
inline constexpr u32 kStaticMeshHandle = 88;
inline constexpr u32 kNodeDefinition = 240;

void WriteLevel(Guest& g, u32 at, float x, float zero) {
  g.Write<float>(at, x);
  for (u32 l = 4; l < 16; l += 4) g.Write<float>(at + l, zero);
}

// The mesh object that the node's definition names by the handle at
// `handle_at`, or 0 when the handle no longer names it.
u32 MeshOf(Guest& g, u32 node, u32 handle_at) {
  return core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(node + kNodeDefinition) + handle_at));
}

void SetMeshMatrixFloats(Guest& g, u32 context, u32 mesh) {
  g.Call(guest::render::routine::SetMatrixFromFloats, context, g.Read<float>(mesh + kMeshScale),
         g.Read<float>(guest::render::title::kMeshMatrixFloatA), g.Read<float>(guest::render::title::kMeshMatrixFloatB),
         g.Read<float>(guest::core::title::kFloatOne));
}

void StoreTextureSource(Guest& g, u32 node, u32 context) {
  const u32 source = g.Read<u32>(node + kNodeTextureSource);
  g.At<RenderContext>(context).linked_handle = source != 0 ? g.Read<u32>(source + 252) : 0u;
}

// Binds the part's streams: {stream count, stream array, vertex-range word}.
void BindStreams(Guest& g, u32 context, u32 streams, u32 vertex_range) {
  GuestFrame frame(g, 16);
  const u32 record = frame.Locals();
  g.Write<u32>(record, CountedArrayCount(g, streams));
  g.Write<u32>(record + 4, streams);
  g.Write<u32>(record + 8, vertex_range);
  const u32 program = g.At<RenderContext>(context).vertex_program;
  g.Call(guest::platform::routine::BindMeshStreams, s32{1}, record, program != 0 ? program + 16 : 0u);
}

void DrawRange(Guest& g, const IndexRange& range) {
  const u32 first = range.first, triangles = range.triangles;
  g.Call(guest::console::routine::GfxDrawIndexed, g.Read<u32>(guest::core::title::kGraphicsDevice), kIndexedTriangles, 0u, first,
         3 * triangles);
}

}  // namespace

// (node, context, view, instance params, request). Data from the mesh is
// checked where it indexes: a level past the part table's count draws
// nothing, a part with no stage is skipped, and a part whose bone count
// passes the 125-entry palette or whose bone index passes the node's bone
// array is not drawn (each logged once).
void SkinnedMeshDraw(Guest& g, u32 node, u32 context, u32, u32 params, u32 request) {
  const u32 mesh = MeshOf(g, node, kSkinnedMeshHandle);
  if (mesh == 0) return;
  const u32 resource = g.Read<u32>(mesh + kSkinnedResource);
  if (resource == 0) return;
  const u32 mask = g.At<DrawItem>(request).list_mask;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  if ((mask & 1) != 0) {
    SetMeshMatrixFloats(g, context, mesh);
    g.Call(guest::console::routine::StateAt822708E0, g.Read<u32>(guest::core::title::kGraphicsDevice),
           resource + offsetof(SkinnedResource, library_block));
  }
  if ((mask & 2) != 0) {
    WriteLevel(g, context + draw_context::kLevelVector, g.At<DrawInstanceParams>(params).fade, zero);
    WriteLevel(g, context + offsetof(RenderContext, vector_e), g.At<MeshNode>(node).level, zero);
    StoreTextureSource(g, node, context);
    StoreNodeTint(g, node, context);
  }
  const u32 selector = g.At<DrawInstanceParams>(params).selector;
  const u32 level = selector & 0x3FFFFFFF;
  const u32 preferred_stage = selector >> 30;
  const bool single_bone = g.At<DrawInstanceParams>(params).skinning_mode == 1;
  const u32 variant = g.At<SkinnedResource>(resource).variants + 8 * g.At<MeshNode>(node).variant;
  const u32 tables = g.Read<u32>(variant + (single_bone ? 4 : 0));
  if (level >= CountedArrayCount(g, tables)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a skinned mesh has no level {}; nothing is drawn", level);
    return;
  }
  const u32 parts = g.Read<u32>(tables + 4 * level);
  GuestFrame frame(g, 16 + kPaletteEntries * kMatrixBytes);
  const u32 scale = frame.Locals(), palette = scale + 16;
  for (u32 i = 0; i < CountedArrayCount(g, parts); ++i) {
    const u32 part_at = parts + sizeof(SkinnedPart) * i;
    const SkinnedPart& part = g.At<SkinnedPart>(part_at);
    if (part.stage_count == 0) continue;
    if (single_bone) {
      const u32 bones = g.At<MeshNode>(node).single_bones;
      if (u32{part.bones} >= CountedArrayCount(g, bones)) {
        GUEST_LOG_ONCE(kWarning, "corvale: a mesh part names bone {} past its node's bones; the part is not drawn", u32{part.bones});
        continue;
      }
      g.Call(guest::render::routine::AxisMaskScaleVector, node + kTransformBlockA, scale);
      g.Call(guest::render::routine::StoreMatrixParams, context, bones + kMatrixBytes * g.At<SkinnedPart>(part_at).bones, scale);
    } else {
      const u32 count = part.bone_count;
      const u32 list = g.At<SkinnedResource>(resource).bone_lists + part.bones;
      const u32 bones = g.At<MeshNode>(node).palette_bones;
      bool drawable = count <= kPaletteEntries;
      for (u32 j = 0; drawable && j < count; ++j) drawable = g.Read<u8>(list + j) < CountedArrayCount(g, bones);
      if (!drawable) {
        GUEST_LOG_ONCE(kWarning, "corvale: a mesh part has {} bones or a bone past its node's bones; the part is not drawn", count);
        continue;
      }
      for (u32 j = 0; j < count; ++j) {
        std::memmove(g.Host(palette + kMatrixBytes * j), g.Host(bones + kMatrixBytes * g.Read<u8>(list + j)), kMatrixBytes);
      }
      g.At<RenderContext>(context).register_entries = count;
      g.At<RenderContext>(context).register_array = palette;
      g.Call(guest::render::routine::AxisMaskScaleVector, node + kTransformBlockA, scale);
      g.Call(guest::render::routine::StoreMatrixParams, context, node + kTransformBlockA, scale);
    }
    const SkinnedPart& p = g.At<SkinnedPart>(part_at);
    const u32 stage = std::min<u32>(preferred_stage, p.stage_count - 1u);
    ApplyItemBindingSetMask(g, context, request, i == 0 ? mask | 4 : 4);
    const u32 ranges = g.At<SkinnedResource>(resource).vertex_ranges;
    BindStreams(g, context, g.At<SkinnedResource>(resource).streams, g.Read<u32>(ranges + 4 * g.At<SkinnedPart>(part_at).vertex_range));
    // A stage of no triangles is not drawn; the static draw draws its range
    // whatever its count.
    const IndexRange& range = g.At<SkinnedPart>(part_at).stages[stage];
    if (range.triangles != 0) DrawRange(g, range);
  }
}
GUEST_FUNCTION(0x82140048, SkinnedMeshDraw);

// (node, context, view, instance params, request).
void StaticMeshDraw(Guest& g, u32 node, u32 context, u32 view, u32 params, u32 request) {
  const u32 mesh = MeshOf(g, node, kStaticMeshHandle);
  if (mesh == 0) return;
  const u32 resource = g.Read<u32>(mesh + kStaticResource);
  if (resource == 0) return;  // a mesh without its resource has nothing to draw
  const u32 mask = g.At<DrawItem>(request).list_mask;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  if ((mask & 1) != 0) {
    std::memmove(g.Host(context + offsetof(RenderContext, screen_vector)), g.Host(guest::core::title::kScreenVectorValue), 16);
    SetMeshMatrixFloats(g, context, mesh);
    g.Call(guest::render::routine::UnpackColor32, context, kWhite);
    g.Call(guest::console::routine::StateAt822708E0, g.Read<u32>(guest::core::title::kGraphicsDevice),
           resource + offsetof(StaticResource, library_block));
  }
  if ((mask & 2) != 0) {
    WriteLevel(g, context + draw_context::kLevelVector, g.At<DrawInstanceParams>(params).fade, zero);
    StoreTextureSource(g, node, context);
    const u32 member = g.Call(guest::world::routine::HandleRefSecondaryMemberAt, Ptr<core::HandleRef>(node + kNodeHandleRef), s32{0});
    g.At<RenderContext>(context).texture_holder = member != 0 ? g.Read<u32>(member + 28) + 8 : 0u;
    GuestFrame frame(g, 16 + kMatrixBytes);
    const u32 scale = frame.Locals(), anchored = scale + 16;
    g.Call(guest::render::routine::AxisMaskScaleVector, node + kTransformBlockA, scale);
    u32 matrix = node + kTransformBlockA;
    if ((g.Read<u16>(node + kNodeStateFlags) & kCameraAnchored) != 0) {
      std::memmove(g.Host(anchored), g.Host(matrix), 48);
      std::memmove(g.Host(anchored + 48), g.Host(view + 288), 16);
      matrix = anchored;
    }
    g.Call(guest::render::routine::StoreMatrixParams, context, matrix, scale);
  }
  if ((mask & 3) != 0) ApplyItemBindingSetMask(g, context, request, mask | 4);
  const u32 selector = g.At<DrawInstanceParams>(params).selector;
  const u32 group = (selector >> 16) & 0x7FFF;
  const u32 first = g.Read<u16>(g.At<StaticResource>(resource).group_first_parts + 4 * group);
  const u32 part = g.At<StaticResource>(resource).parts + kStaticPartBytes * (first + (selector & 0xFFFF));
  BindStreams(g, context, g.At<StaticResource>(resource).streams,
              g.Read<u32>(g.Read<u32>(resource) + 4 * g.At<StaticPart>(part).vertex_range));
  DrawRange(g, g.At<StaticPart>(part).ranges[selector >> 31]);
}
GUEST_FUNCTION(0x821405A8, StaticMeshDraw);

}  // namespace corvale::guest::render

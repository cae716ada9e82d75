// The volume pass's screen rectangle (the bounds' eight corners projected to
// the screen and clamped to the context's viewport) and the five entries that
// hand the pass their meshes: static meshes of the title image, the eight
// corners of a six-plane box, or the corners of the view's own volume.
#include <algorithm>

#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/core/objects.h"
#include "guest/objects/objects.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/pass_states.h"
#include "guest/render/render_context.h"
#include "guest/render/view_targets.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
namespace cv = camera_view;

// Truncation drops the fraction toward zero, and the word is then reread as signed: 300.7 gives
// 300 and -50.5 gives -50.
s32 TruncateToWord(float x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }
s32 WrappingAdd(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
}  // namespace

// (context, view, world volume, out rectangle {x, y, width, height}): the
// context's viewport block B unless every corner lies in front of the eye
// and the projected bounds overlap it.
void ComputeVolumeScissor(Guest& g, u32 context, u32 view, u32 volume, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const u32 block = context + offsetof(RenderContext, scissor_cache);
  s32 bx = g.Read<s32>(block), by = g.Read<s32>(block + 4);
  s32 bw = g.Read<s32>(block + 8), bh = g.Read<s32>(block + 12);
  // The fallback goes out first, so each early return below leaves the caller a whole rectangle;
  // the projected one replaces it only at the very end.
  g.Write<s32>(out, bx);
  g.Write<s32>(out + 4, by);
  g.Write<s32>(out + 8, bw);
  g.Write<s32>(out + 12, bh);
  GuestFrame frame(g, 8 * 16 + 16);
  const u32 corners = frame.Locals(), projected = corners + 8 * 16;
  g.Call(guest::math::routine::FrustumCornersFromPlanes, volume, corners);
  float min_x = g.Read<float>(guest::core::title::kBoxEmptyMin), min_y = min_x;
  float max_x = g.Read<float>(guest::core::title::kBoxHigh), max_y = max_x;
  const float kh = g.Read<float>(guest::core::title::kFloatHalf), w_min = g.Read<float>(guest::core::title::kFloatZero);
  const s32 width = g.Read<s32>(view + offsetof(CameraView, viewport.width)), height = g.Read<s32>(view + offsetof(CameraView, viewport.height));
  const float half_w = static_cast<float>(width) * kh, half_h = static_cast<float>(height) * kh;
  for (u32 i = 0; i < 8; ++i) {
    if ((g.Read<u32>(view + offsetof(CameraView, flags)) & cv::kFlagStale) != 0) g.Call(guest::world::routine::UpdateMatrices, view);
    const u32 c = corners + 16 * i, m = view + offsetof(CameraView, world_to_clip);
    // Only the clip w is worked out here, from the fourth column of world_to_clip: x * m[3] + y *
    // m[7] + z * m[11] + m[15], the corner's own w being taken as 1.
    float w = g.Read<float>(c) * g.Read<float>(m + 12);
    w = w + g.Read<float>(c + 4) * g.Read<float>(m + 28);
    w = w + g.Read<float>(c + 8) * g.Read<float>(m + 44);
    w = w + g.Read<float>(m + 60);
    // Written as a negated greater-than so that a NaN w also takes the exit and keeps the
    // fallback.
    if (!(w > w_min)) return;  // at or behind the eye: no usable bounds
    g.Call(guest::render::routine::ProjectPointToScreen, view, c, projected, width, height);
    const float x = g.Read<float>(projected) + half_w;
    // The projected point is measured from the centre with y upward, so both axes are shifted by
    // half the viewport and y is flipped: at height 720 a projected y of 100 gives 720 - (100 +
    // 360) = 260.
    const float y = static_cast<float>(height) - (g.Read<float>(projected + 4) + half_h);
    min_x = x < min_x ? x : min_x;
    min_y = y < min_y ? y : min_y;
    max_x = x > max_x ? x : max_x;
    max_y = y > max_y ? y : max_y;
  }
  // The bounds are intersected with the block. For a block of 0, 0, 1280, 720 and x from -50.5 to
  // 300.7, left is max(0, -50) = 0, right is min(1280, 300) = 300 and the width is 300.
  const s32 left = std::max(bx, TruncateToWord(min_x)), top = std::max(by, TruncateToWord(min_y));
  const s32 right = std::min(WrappingAdd(bx, bw), TruncateToWord(max_x));
  const s32 bottom = std::min(WrappingAdd(by, bh), TruncateToWord(max_y));
  const s32 out_w = WrappingAdd(right, -left), out_h = WrappingAdd(bottom, -top);
  // An empty intersection keeps the full block rather than storing a zero or negative size.
  if (out_w <= 0 || out_h <= 0) return;
  g.Write<s32>(out, left);
  g.Write<s32>(out + 4, top);
  g.Write<s32>(out + 8, out_w);
  g.Write<s32>(out + 12, out_h);
}
GUEST_FUNCTION(0x82154B60, ComputeVolumeScissor);

namespace {
inline constexpr u32 kRecordSize = 96;             // vertex count, vertices, index count, indices, 4x4, scale
inline constexpr u32 kCornersSize = 8 * 16;

struct Mesh {
  u32 vertex_count, vertices, index_count, indices;
};
inline constexpr Mesh kLargeMesh{92, guest::render::title::kLargeVolumeVertices, 540, guest::render::title::kLargeVolumeIndices};
inline constexpr Mesh kSmallMesh{61, guest::render::title::kSmallVolumeVertices, 354, guest::render::title::kSmallVolumeIndices};

// The entry's stack: up to two records, the corners and a plane block.
struct EntryFrame {
  // Members are initialised in the order of their declaration, so frame must stay first: records
  // takes its address from it, corners lands 192 bytes after records and planes 128 bytes after
  // corners.
  explicit EntryFrame(Guest& g)
      : frame(g, 2 * kRecordSize + kCornersSize + kVolumeSize),
        records(frame.Locals()),
        corners(records + 2 * kRecordSize),
        planes(corners + kCornersSize) {}
  GuestFrame frame;
  u32 records, corners, planes;
};

// Fills one 96-byte record in the layout DrawMeshVolumes reads: four words, the 64 matrix bytes at
// +16 and the scale at +80. The matrix is copied, but the vertices and indices are held by address
// and must outlive the draw.
void FillRecord(Guest& g, u32 record, const Mesh& mesh, u32 rows, float scale) {
  g.Write<u32>(record, mesh.vertex_count);
  g.Write<u32>(record + 4, mesh.vertices);
  g.Write<u32>(record + 8, mesh.index_count);
  g.Write<u32>(record + 12, mesh.indices);
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(record + 16 + i, g.Read<u32>(rows + i));
  g.Write<float>(record + 80, scale);
}

float ObjectMeshScale(Guest& g, u32 object) {
  const float factors = g.Read<float>(object + 96) * g.Read<float>(object + 100);
  return g.Read<float>(guest::core::title::kBinnedArenaFactor) * factors;
}

// (object, arguments 2-5, matrix, mesh flag 1, bracket word; stacked: count, records)
void CallDrawMeshVolumes(Guest& g, const EntryFrame& f, u32 object, u32 a2, u32 a3, u32 a4, u32 a5, u32 matrix,
                         u32 bracket_word, u32 count) {
  // The two trailing arguments are written at the entry frame's stack pointer because
  // DrawMeshVolumes picks them up at +84 and +92 of the stack pointer it is entered with.
  g.Write<u32>(f.frame.StackPointer() + 84, count);
  g.Write<u32>(f.frame.StackPointer() + 92, f.records);
  g.Call(guest::render::routine::DrawMeshVolumes, object, a2, a3, a4, a5, matrix, 1u, bracket_word);
}

// The object's matrix at +16 is used twice: inside the record it places the mesh, and as the
// separate argument it places the object's bounds for the screen rectangle.
void DrawStaticMeshVolume(Guest& g, const Mesh& mesh, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  EnterScalarFloatMode(g.ctx);
  EntryFrame f(g);
  FillRecord(g, f.records, mesh, object + 16, ObjectMeshScale(g, object));
  CallDrawMeshVolumes(g, f, object, a2, a3, a4, a5, object + 16, 1, 1);
}
}  // namespace

void DrawLargeMeshVolume(Guest& g, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  DrawStaticMeshVolume(g, kLargeMesh, object, a2, a3, a4, a5);
}
GUEST_FUNCTION(0x821558B0, DrawLargeMeshVolume);

void DrawSmallMeshVolume(Guest& g, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  DrawStaticMeshVolume(g, kSmallMesh, object, a2, a3, a4, a5);
}
GUEST_FUNCTION(0x82155E60, DrawSmallMeshVolume);

void DrawCornerBoxVolume(Guest& g, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  EnterScalarFloatMode(g.ctx);
  EntryFrame f(g);
  g.Call(guest::math::routine::FrustumCornersFromPlanes, object + 832, f.corners);
  // The vertices are the corners in this entry's own frame, which works because DrawMeshVolumes
  // copies them out before it returns. 36 indices are 12 triangles, two for each side of the box.
  FillRecord(g, f.records, {8, f.corners, 36, guest::render::title::kBoxIndices}, object + 16, g.Read<float>(guest::core::title::kFloatOne));
  CallDrawMeshVolumes(g, f, object, a2, a3, a4, a5, object + 16, 1, 1);
}
GUEST_FUNCTION(0x821559F0, DrawCornerBoxVolume);

void DrawMeshAndCornerBoxVolumes(Guest& g, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  EnterScalarFloatMode(g.ctx);
  EntryFrame f(g);
  g.Call(guest::math::routine::FrustumCornersFromPlanes, object + 832, f.corners);
  // The mesh is scaled from the single factor at +728, not from the product used by the plain mesh
  // entries, while the box in the next record keeps scale one.
  FillRecord(g, f.records, kLargeMesh, object + 16, g.Read<float>(guest::core::title::kBinnedArenaFactor) * g.Read<float>(object + 728));
  FillRecord(g, f.records + kRecordSize, {8, f.corners, 36, guest::render::title::kBoxIndices}, object + 16, g.Read<float>(guest::core::title::kFloatOne));
  CallDrawMeshVolumes(g, f, object, a2, a3, a4, a5, object + 16, 1, 2);
}
GUEST_FUNCTION(0x82155B08, DrawMeshAndCornerBoxVolumes);

// (object, context, view, -, -): the view's own volume, its far plane moved
// out, placed by the view's world matrix.
void DrawClipFacesVolume(Guest& g, u32 object, u32 context, u32 view, u32 a4, u32 a5) {
  EnterScalarFloatMode(g.ctx);
  EntryFrame f(g);
  // The planes are copied so that the change to the far plane stays in this frame and the view's
  // own volume is untouched.
  for (u32 i = 0; i < kVolumeSize; i += 4) g.Write<u32>(f.planes + i, g.Read<u32>(view + offsetof(CameraView, local_volume) + i));
  // +28 is the fourth word of the second 16-byte plane; scaling it alone shifts the plane along
  // its normal without turning it.
  g.Write<float>(f.planes + 28, g.Read<float>(f.planes + 28) * g.Read<float>(guest::core::title::kFarPlaneFactor));
  g.Call(guest::math::routine::FrustumCornersFromPlanes, f.planes, f.corners);
  // RenderViewTargetFaces makes stencil_select nonzero while it renders a cube and 0 for a single
  // view, so cube faces take the second index list.
  const u32 indices = g.Read<u8>(context + offsetof(RenderContext, stencil_select)) == 0 ? guest::render::title::kClipFaceIndices : guest::render::title::kClipFaceIndicesSelected;
  FillRecord(g, f.records, {8, f.corners, 12, indices}, view + offsetof(CameraView, world_matrix), g.Read<float>(guest::core::title::kFloatOne));
  // The view's world matrix places both the record and the bounds. The bracket word is 0 here,
  // where the other entries pass 1.
  CallDrawMeshVolumes(g, f, object, context, view, a4, a5, view + offsetof(CameraView, world_matrix), 0, 1);
}
GUEST_FUNCTION(0x82155CE8, DrawClipFacesVolume);

namespace {
namespace draw = platform::dynamic_draw;

inline constexpr u32 kDefinition = 240;       // its slot 19 answers the number of views
inline constexpr u32 kTargetMode = 412;
inline constexpr u32 kControllerHandle = 416;  // controller: +90 bit 0x02 asks for its slot 23
inline constexpr u32 kSecondNotNeeded = 545;   // u8
inline constexpr u32 kSecondTargets = 556;     // 16-byte view target records, one per view
inline constexpr u32 kFirstTargets = 620;
inline constexpr u32 kSlotViewCount = 19, kSlotQueue = 38, kSlotBounds = 40, kSlotMaterial = 41, kSlotController = 23;
inline constexpr u32 kBoundsSize = 128;

void CopyBytes(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; ++i) g.Write<u8>(to + i, g.Read<u8>(from + i));
}

void SetPassDeviceStates(Guest& g) {
  SetDeviceStates(g, {{0x8226EB48, 1}, {AddressOf(guest::console::routine::StateAt8226EB88), 0}, {0x8226EBC0, 3}, {0x8226ED60, 1}, {0x8226EBF0, 0},
                      {0x8226EC28, 0}, {0x8226EC60, 0}, {AddressOf(guest::console::routine::StateAt8226DD60), 0}, {AddressOf(guest::console::routine::StateAt8226FB38), 1}, {AddressOf(guest::console::routine::StateAt8226FB68), 0}});
  g.Call(guest::console::routine::GfxStateAt822745A0, g.Read<u32>(guest::core::title::kGraphicsDevice), 0u, 16u, 112u);
}

// Turns 0x8226EB48 and StateAt8226FB38 back to 0 from the 1 they were given; most other entries of
// the table in SetPassDeviceStates keep the values set there.
void ResetPassDeviceStates(Guest& g) {
  SetDeviceStates(g, {{AddressOf(guest::console::routine::StateAt8226FB38), 0}, {0x8226EB48, 0}});
  g.Call(guest::console::routine::GfxStateAt822745A0, g.Read<u32>(guest::core::title::kGraphicsDevice), 0u, 64u, 64u);
  SetDeviceStates(g, {{AddressOf(guest::console::routine::StateAt8226DD60), 0}});
}

using view_targets::ReleaseViewTarget;
using view_targets::TargetComplete;

// Scratch for one DrawMeshVolumes call, carved from a single guest frame. command is pushed to the
// next 16-byte step after batch, a whole extra 16 when the size already divides: 40 bytes leads to
// 48, and 48 to 64. The space reserved for four matrices holds three, which leaves room for that
// padding. A new member needs its bytes added to the size and its place in declaration order.
struct PassFrame {
  explicit PassFrame(Guest& g)
      : frame(g, sizeof(platform::DynamicDraw) + 32 + 16 + sizeof(CameraView) + kVolumeSize + 4 * 64 + 2 * 16 + 2 * kBoundsSize),
        batch(frame.Locals()),
        command(batch + sizeof(platform::DynamicDraw) + 16 - sizeof(platform::DynamicDraw) % 16),
        rect(command + 32),
        view(rect + 16),
        projection(view + sizeof(CameraView)),
        constants(projection + kVolumeSize),
        lazy(constants + 64),
        product(lazy + 64),
        vector(product + 64),
        local_bounds(vector + 32),
        world_bounds(local_bounds + kBoundsSize) {}
  GuestFrame frame;
  u32 batch, command, rect, view, projection, constants, lazy, product, vector, local_bounds, world_bounds;
};
}  // namespace

// (object, context, view, pass arguments, material pass, bounds matrix, mesh
// flag, bracket word; stacked: record count, records): the volume's meshes
// between the stencil marking and its end, one draw command into the
// object's queue, and a quad over the volume's screen rectangle.
void DrawMeshVolumes(Guest& g, u32 object, u32 context, u32 view, u32 pass_args, u32 material, u32 matrix,
                     u32 mesh_flag, u32 bracket_word) {
  // Read before PassFrame exists, because creating a guest frame moves r1, and +84 and +92 would
  // then name other memory.
  const u32 record_count = g.Read<u32>(g.ctx.r1.u32 + 84), records = g.Read<u32>(g.ctx.r1.u32 + 92);
  EnterScalarFloatMode(g.ctx);
  const bool meshes = (mesh_flag & 0xFF) != 0;
  // The handle is resolved anew on each use, so a controller that no longer resolves after the
  // guest calls in between is skipped instead of being called through an old address.
  auto controller = [&] {
    const u32 handle = g.Read<u32>(object + kControllerHandle);
    return handle != 0 ? core::ResolveHandle(g, handle) : 0u;
  };
  const u32 first_controller = controller();
  const bool controlled = first_controller != 0 && (g.Read<u8>(first_controller + 90) & 0x02) != 0;
  auto controller_call = [&] {
    if (!controlled) return;
    if (const u32 c = controller(); c != 0) g.CallVirtual(c, kSlotController);
  };
  const u32 definition = g.Read<u32>(object + kDefinition);
  auto view_count = [&] { return g.CallVirtual<s32>(definition, kSlotViewCount); };
  // An answer of 0 skips the view, 1 needs its first target and 2 its second as well, unless the
  // byte at +545 is set.
  auto query = [&](s32 i) { return g.CallAt<s32>(AddressOf(guest::objects::routine::QueryThroughVirtuals), object, i, view); };

  const s32 views = view_count();
  // Nothing is drawn unless the targets of the views asked for are complete. With answers 2, 0, 1
  // and +545 clear, the records checked are +620 and +556 for view 0 and +652 for view 2; view 1
  // may be empty.
  for (s32 i = 0; i < views; ++i) {
    const s32 t = query(i);
    if (t == 0) continue;
    const u32 at = 16 * static_cast<u32>(i);
    const bool second_needed = t == 2 && g.Read<u8>(object + kSecondNotNeeded) == 0;
    if (!TargetComplete(g, object + kFirstTargets + at) ||
        (second_needed && !TargetComplete(g, object + kSecondTargets + at))) {
      // The controller gets its call on this early exit too, not just after a finished draw.
      controller_call();
      return;
    }
  }

  PassFrame f(g);
  const float c0 = g.Read<float>(guest::core::title::kFloatZero), c1 = g.Read<float>(guest::core::title::kFloatOne), h = g.Read<float>(guest::core::title::kFloatHalf);
  const u32 queue = g.CallVirtual<u32>(object, kSlotQueue, context, view);
  // A pass without a queue runs no bucket (the title would read its flag at address 132).
  const bool queue_enabled = queue != 0 && g.Read<u8>(queue + 132) != 0;
  g.CallVirtual(object, kSlotBounds, f.local_bounds, view);
  g.Call(guest::render::routine::TransformBoundsByMatrix, f.world_bounds, f.local_bounds, matrix);
  g.Call(guest::render::routine::ComputeVolumeScissor, context, view, f.world_bounds, f.rect);
  const s32 view_w = g.Read<s32>(view + offsetof(CameraView, viewport.width)), view_h = g.Read<s32>(view + offsetof(CameraView, viewport.height));

  if (meshes) {
    // Opens the bracket that the call with 0 after the loop closes; a record whose draw is refused
    // uses continue, so the closing call is still reached.
    g.Call(guest::render::routine::DrawVolumeStencilOrQuad, context, 1u, f.rect, bracket_word);
    for (u32 m = 0; m < record_count; ++m) {
      const u32 record = records + 96 * m;
      CopyBytes(g, f.vector, guest::core::title::kMatrixParamVector, 16);
      g.Call(guest::render::routine::StoreMatrixParams, context, record + 16, f.vector);
      CopyBytes(g, context + offsetof(RenderContext, screen_vector), guest::core::title::kScreenVectorValue, 16);
      // The record's scale is the first value; the quad later passes one in its place, so the mesh
      // scale does not carry over.
      g.Call(guest::render::routine::SetMatrixFromFloats, context, g.Read<float>(record + 80), c1, c1, c0);
      CopyBytes(g, context + offsetof(RenderContext, effect_float), guest::render::title::kEffectRow, 16);
      g.Write<float>(context + offsetof(RenderContext, texel_size), c1 / static_cast<float>(view_w));
      g.Write<float>(context + offsetof(RenderContext, texel_size) + 4, c1 / static_cast<float>(view_h));
      g.Write<float>(context + offsetof(RenderContext, texel_size) + 8, c0);
      g.Write<float>(context + offsetof(RenderContext, texel_size) + 12, c0);
      // A material without a table skips the parameter set. Otherwise the set is word index + 37
      // of the table, so an index of 2 reads table +156, and the bit of value 4 is added to the
      // material's own flags for this call.
      if (const u32 table = g.Read<u32>(material); table != 0) {
        const u32 set = g.Read<u32>(table + 4 * (g.Read<u32>(material + 4) + 37));
        g.Call(guest::render::routine::ShaderParamSetApply, set, context, g.Read<u32>(material + 20), g.Read<u32>(material + 24) | 4u,
               g.Read<u32>(material + 8));
      }
      ZeroBatchCounts(g, f.batch);
      const u32 vertex_count = g.Read<u32>(record), index_count = g.Read<u32>(record + 8);
      const s32 primitives = static_cast<s32>(index_count) / 3;
      if (g.Call(guest::platform::routine::PrepareDrawCall, f.batch, 3u, primitives, vertex_count, 1u, 4u) == 0) continue;
      const u32 vertices_at = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers));
      const u32 indices_at = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, index_pointer));
      CopyBytes(g, vertices_at, g.Read<u32>(record + 4), vertex_count * 16);
      CopyBytes(g, indices_at, g.Read<u32>(record + 12), index_count * 2);
      // Each pointer is moved past the data just written before the batch is submitted: the large
      // mesh advances them by 92 * 16 = 1472 and 540 * 2 = 1080 bytes. The quad below follows the
      // same rule with both its streams.
      g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers), vertices_at + vertex_count * 16);
      g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, index_pointer), indices_at + index_count * 2);
      g.Call(guest::platform::routine::SubmitDrawBatch, f.batch, context);
    }
    g.Call(guest::render::routine::DrawVolumeStencilOrQuad, context, 0u, f.rect, bracket_word);
    if (queue_enabled) ResetPassDeviceStates(g);
  }

  const s32 first = query(0);
  // The colour follows view 0 alone. The second query is made only when the first answer was not
  // 2, and an answer other than 1 or 2 takes the last colour.
  const u32 colour = first == 2 ? 0xFF0C0808u : query(0) == 1 ? 0xFF08080Cu : 0xFF080C08u;
  const u32 mode = g.Read<u32>(object + kTargetMode);
  u32 target_handle = 0;
  // Modes 0 to 2 pick one of three handles in the scene services, mode 2 reading +140; a larger
  // mode takes the handle at the queue's +92. With no services, no queue or a zero handle, target
  // stays 0.
  if (mode < 3) {
    if (const u32 services = g.Read<u32>(guest::core::title::kSceneServices); services != 0) {
      target_handle = g.Read<u32>(services + 132 + 4 * mode);
    }
  } else if (queue != 0) {
    target_handle = g.Read<u32>(queue + 92);
  }
  const u32 target = target_handle != 0 ? core::ResolveHandle(g, target_handle) : 0;
  g.Write<u32>(f.frame.StackPointer() + 84, 7);
  g.Write<u32>(f.frame.StackPointer() + 92, colour);
  g.Call(guest::platform::routine::DrawCommandSubmit, f.command, context, view, queue, 2u, 0u, 0u, target);

  const u32 attached = g.Read<u32>(pass_args + 4);
  // Either a bit of 0x0C00 in the pass arguments or bit 0x20 in the attached block turns the state
  // on; attached may be null and is tested before its +92 is read.
  const bool state = (g.Read<u32>(pass_args + 16) & 0x0C00) != 0 ||
                     (attached != 0 && (g.Read<u32>(attached + 92) & 0x20) != 0);
  g.Call(guest::console::routine::StateAt8226E410, g.Read<u32>(guest::core::title::kGraphicsDevice), state ? 1u : 0u);
  // From here the states must be undone, which both branches after the quad's PrepareDrawCall do.
  if (meshes) SetPassDeviceStates(g);

  g.Call(guest::render::routine::GetVmxConstants, f.constants);
  CopyBytes(g, f.vector, guest::core::title::kMatrixParamVector, 16);
  g.Call(guest::render::routine::StoreMatrixParams, context, f.constants, f.vector);
  CopyBytes(g, context + offsetof(RenderContext, screen_vector), guest::core::title::kScreenVectorValue, 16);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, c1, c1, c1, c0);
  g.Write<u32>(context + offsetof(RenderContext, effect_float), g.Read<u32>(pass_args + 20));
  for (u32 l = 1; l < 4; ++l) g.Write<float>(context + offsetof(RenderContext, effect_float) + 4 * l, c0);

  const float w = static_cast<float>(view_w), ht = static_cast<float>(view_h);
  // A scratch view makes one unit equal one pixel: its planes span 0 to the view's width and
  // height, and it takes over the caller's viewport, so the quad's corners can be given in pixels.
  g.Call(guest::render::routine::CameraViewReset, f.view);
  g.Call(guest::math::routine::OrthoFrustumPlanes, f.projection, c0, c1, c0, w, c0, ht);
  g.Call(guest::render::routine::SetWorldMatrix, f.view, f.constants, 1u);
  g.Call(guest::render::routine::SetTransform, f.view, f.projection);
  g.Call(guest::render::routine::CopyFourWordRecord, f.view, view + offsetof(CameraView, viewport), 0u);
  // world_to_clip is read for the product just below, so a stale scratch view has to be refreshed
  // first.
  if ((g.Read<u32>(f.view + offsetof(CameraView, flags)) & cv::kFlagStale) != 0) g.Call(guest::world::routine::UpdateMatrices, f.view);
  g.Call(guest::world::routine::CopyLazyConstantMatrix, f.lazy);
  g.Call(guest::math::routine::Mat44Multiply, f.product, f.lazy, f.view + offsetof(CameraView, world_to_clip));
  CopyBytes(g, context + offsetof(RenderContext, draw_matrix), f.product, 64);

  g.CallVirtual(object, kSlotMaterial, context, view);
  g.Call(guest::render::routine::ApplyMaterialPass, context, f.command);

  ZeroBatchCounts(g, f.batch);
  const bool accepted = g.Call(guest::platform::routine::PrepareDrawCall, f.batch, 0u, 1u, 0u, 3u, 0u) != 0;
  // A refused quad skips the target release as well; the controller call and the command's own
  // bucket at the end still run.
  if (!accepted) {
    if (meshes) ResetPassDeviceStates(g);
  } else {
    const s32 x = g.Read<s32>(f.rect), y = g.Read<s32>(f.rect + 4);
    const s32 rw = g.Read<s32>(f.rect + 8), rh = g.Read<s32>(f.rect + 12);
    const s32 vx = g.Read<s32>(view + offsetof(CameraView, viewport)), vy = g.Read<s32>(view + offsetof(CameraView, viewport) + 4);
    const u32 surface = g.Read<u32>(context + offsetof(RenderContext, main_surface));
    const float tw = static_cast<float>(g.Read<s32>(surface + 748));
    const float th = static_cast<float>(g.Read<s32>(surface + 752));
    auto wrap = [](s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); };
    // Positions are relative to the viewport's corner and moved back half a pixel: x 100, width
    // 300 and vx 20 give left 79.5 and right 379.5.
    const float left = static_cast<float>(wrap(x, -vx)) - h;
    const float right = static_cast<float>(wrap(wrap(x, -vx), rw)) - h;
    const float top = static_cast<float>(wrap(y, -vy)) - h;
    const float bottom = static_cast<float>(wrap(wrap(y, -vy), rh)) - h;
    // Texture coordinates are fractions of the main surface, so the viewport offset is not taken
    // off here as it is for the positions. With the rectangle 100, 50, 300, 200 on a 1280 by 720
    // surface, ul is 0.078125, ur 0.3125, vt about 0.0694 and vb about 0.3472.
    const float ul = static_cast<float>(x) / tw, ur = static_cast<float>(wrap(x, rw)) / tw;
    const float vt = static_cast<float>(y) / th, vb = static_cast<float>(wrap(y, rh)) / th;
    // The fourth word of each position is the shader's w: c1.
    const float positions[4][4] = {{left, h, bottom, c1}, {right, h, bottom, c1}, {right, h, top, c1},
                                   {left, h, top, c1}};
    // The order matches positions: bottom left, bottom right, top right, top left. Reordering one
    // array alone would twist the image over the quad.
    const float coordinates[4][2] = {{ul, vb}, {ur, vb}, {ur, vt}, {ul, vt}};
    const u32 p = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers)), t = g.Read<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers) + 4);
    for (u32 v = 0; v < 4; ++v) {
      for (u32 l = 0; l < 4; ++l) g.Write<float>(p + 16 * v + 4 * l, positions[v][l]);
      for (u32 l = 0; l < 2; ++l) g.Write<float>(t + 8 * v + 4 * l, coordinates[v][l]);
    }
    g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers), p + 64);
    g.Write<u32>(f.batch + offsetof(platform::DynamicDraw, stream_pointers) + 4, t + 32);
    g.Call(guest::platform::routine::SubmitDrawBatch, f.batch, context);
    if (meshes) ResetPassDeviceStates(g);
    // Views that answer 2 give up their first target once the quad has been submitted; this loop
    // leaves their second records at +556 alone. The count and the answers are asked for again,
    // not taken from the check at the top.
    const s32 again = view_count();
    for (s32 i = 0; i < again; ++i) {
      if (query(i) == 2) ReleaseViewTarget(g, object + kFirstTargets + 16 * static_cast<u32>(i));
    }
  }
  controller_call();
  // 2 and 0 are the numbers handed to DrawCommandSubmit with the same queue.
  if (accepted && queue != 0) g.Call(guest::platform::routine::DrawQueueRunBucket, queue, 2u, 0u);
  // The command's first three words name a queue and the two numbers for its bucket. This run does
  // not depend on the quad having been accepted, but a queue with its +132 byte clear is left
  // alone.
  const u32 command_queue = g.Read<u32>(f.command);
  if (command_queue != 0 && g.Read<u8>(command_queue + 132) != 0) {
    g.Call(guest::platform::routine::DrawQueueRunBucket, command_queue, g.Read<u32>(f.command + 4), g.Read<u32>(f.command + 8));
  }
}
GUEST_FUNCTION(0x82154E10, DrawMeshVolumes);
}  // namespace corvale::guest::render

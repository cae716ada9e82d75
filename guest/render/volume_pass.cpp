// The volume pass's screen rectangle (the bounds' eight corners projected to
// the screen and clamped to the context's viewport) and the five entries that
// hand the pass their meshes: static meshes of the title image, the eight
// corners of a six-plane box, or the corners of the view's own volume.
#include <algorithm>

#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"
#include "guest/render/render_context.h"

namespace corvale::guest::render {

namespace {
namespace rc = render_context;
namespace cv = camera_view;

inline constexpr u32 kVolumeCorners = 0x822635D0;  // (six planes, eight corners)
inline constexpr u32 kScissorMinimum = 0x820019CC;  // f32: start of the minimum accumulation
inline constexpr u32 kScissorMaximum = 0x82003304;  // f32: start of the maximum accumulation

s32 TruncateToWord(float x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }
s32 WrappingAdd(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
}  // namespace

// (context, view, world volume, out rectangle {x, y, width, height}): the
// context's viewport block B unless every corner lies in front of the eye
// and the projected bounds overlap it.
void ComputeVolumeScissor(Guest& g, u32 context, u32 view, u32 volume, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const u32 block = context + rc::kViewportCacheB;
  s32 bx = g.Read<s32>(block), by = g.Read<s32>(block + 4);
  s32 bw = g.Read<s32>(block + 8), bh = g.Read<s32>(block + 12);
  g.Write<s32>(out, bx);
  g.Write<s32>(out + 4, by);
  g.Write<s32>(out + 8, bw);
  g.Write<s32>(out + 12, bh);
  GuestFrame frame(g, 8 * 16 + 16);
  const u32 corners = frame.Locals(), projected = corners + 8 * 16;
  g.Call(kVolumeCorners, volume, corners);
  float min_x = g.Read<float>(kScissorMinimum), min_y = min_x;
  float max_x = g.Read<float>(kScissorMaximum), max_y = max_x;
  const float kh = g.Read<float>(title::kKH), w_min = g.Read<float>(title::kK0);
  const s32 width = g.Read<s32>(view + cv::kWidth), height = g.Read<s32>(view + cv::kHeight);
  const float half_w = static_cast<float>(width) * kh, half_h = static_cast<float>(height) * kh;
  for (u32 i = 0; i < 8; ++i) {
    if ((g.Read<u32>(view + cv::kFlags) & cv::kFlagStale) != 0) g.Call(address::kUpdateMatrices, view);
    const u32 c = corners + 16 * i, m = view + cv::kWorldToClip;
    float w = g.Read<float>(c) * g.Read<float>(m + 12);
    w = w + g.Read<float>(c + 4) * g.Read<float>(m + 28);
    w = w + g.Read<float>(c + 8) * g.Read<float>(m + 44);
    w = w + g.Read<float>(m + 60);
    if (!(w > w_min)) return;  // at or behind the eye: no usable bounds
    g.Call(address::kProjectPointToScreen, view, c, projected, width, height);
    const float x = g.Read<float>(projected) + half_w;
    const float y = static_cast<float>(height) - (g.Read<float>(projected + 4) + half_h);
    min_x = x < min_x ? x : min_x;
    min_y = y < min_y ? y : min_y;
    max_x = x > max_x ? x : max_x;
    max_y = y > max_y ? y : max_y;
  }
  const s32 left = std::max(bx, TruncateToWord(min_x)), top = std::max(by, TruncateToWord(min_y));
  const s32 right = std::min(WrappingAdd(bx, bw), TruncateToWord(max_x));
  const s32 bottom = std::min(WrappingAdd(by, bh), TruncateToWord(max_y));
  const s32 out_w = WrappingAdd(right, -left), out_h = WrappingAdd(bottom, -top);
  if (out_w <= 0 || out_h <= 0) return;
  g.Write<s32>(out, left);
  g.Write<s32>(out + 4, top);
  g.Write<s32>(out + 8, out_w);
  g.Write<s32>(out + 12, out_h);
}
GUEST_FUNCTION(0x82154B60, ComputeVolumeScissor);


namespace {
inline constexpr u32 kDrawMeshVolumes = 0x82154E10;
inline constexpr u32 kMeshScale = 0x82000E24;     // f32: times the object's factors
inline constexpr u32 kFarPlaneFactor = 0x82004174;  // f32: the clip faces' far distance
inline constexpr u32 kRecordSize = 96;             // vertex count, vertices, index count, indices, 4x4, scale
inline constexpr u32 kCornersSize = 8 * 16;

struct Mesh {
  u32 vertex_count, vertices, index_count, indices;
};
inline constexpr Mesh kLargeMesh{92, 0x82412C70, 540, 0x82411948};
inline constexpr Mesh kSmallMesh{61, 0x824128A0, 354, 0x82411680};
inline constexpr u32 kBoxIndices = 0x82411D80;  // 36
inline constexpr u32 kClipFaceIndices = 0x82411DC8;         // 12, stencil select 0
inline constexpr u32 kClipFaceIndicesSelected = 0x82411DE0;  // 12, stencil select set

// The entry's stack: up to two records, the corners and a plane block.
struct EntryFrame {
  explicit EntryFrame(Guest& g)
      : frame(g, 2 * kRecordSize + kCornersSize + kVolumeSize),
        records(frame.Locals()),
        corners(records + 2 * kRecordSize),
        planes(corners + kCornersSize) {}
  GuestFrame frame;
  u32 records, corners, planes;
};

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
  return g.Read<float>(kMeshScale) * factors;
}

// (object, arguments 2-5, matrix, mesh flag 1, bracket word; stacked: count, records)
void CallDrawMeshVolumes(Guest& g, const EntryFrame& f, u32 object, u32 a2, u32 a3, u32 a4, u32 a5, u32 matrix,
                         u32 bracket_word, u32 count) {
  g.Write<u32>(f.frame.StackPointer() + 84, count);
  g.Write<u32>(f.frame.StackPointer() + 92, f.records);
  g.Call(kDrawMeshVolumes, object, a2, a3, a4, a5, matrix, 1u, bracket_word);
}

void DrawStaticMeshVolume(Guest& g, const Mesh& mesh, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  EnterScalarFloatMode(g.ctx);
  EntryFrame f(g);
  FillRecord(g, f.records, mesh, object + 16, ObjectMeshScale(g, object));
  CallDrawMeshVolumes(g, f, object, a2, a3, a4, a5, object + 16, 1, 1);
}
}  // namespace

// The pass body is not built yet: the entries reach this least form.
GUEST_NOT_TRANSLATED(0x82154E10);  // DrawMeshVolumes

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
  g.Call(kVolumeCorners, object + 832, f.corners);
  FillRecord(g, f.records, {8, f.corners, 36, kBoxIndices}, object + 16, g.Read<float>(title::kK1));
  CallDrawMeshVolumes(g, f, object, a2, a3, a4, a5, object + 16, 1, 1);
}
GUEST_FUNCTION(0x821559F0, DrawCornerBoxVolume);

void DrawMeshAndCornerBoxVolumes(Guest& g, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  EnterScalarFloatMode(g.ctx);
  EntryFrame f(g);
  g.Call(kVolumeCorners, object + 832, f.corners);
  FillRecord(g, f.records, kLargeMesh, object + 16, g.Read<float>(kMeshScale) * g.Read<float>(object + 728));
  FillRecord(g, f.records + kRecordSize, {8, f.corners, 36, kBoxIndices}, object + 16, g.Read<float>(title::kK1));
  CallDrawMeshVolumes(g, f, object, a2, a3, a4, a5, object + 16, 1, 2);
}
GUEST_FUNCTION(0x82155B08, DrawMeshAndCornerBoxVolumes);

// (object, context, view, -, -): the view's own volume, its far plane moved
// out, placed by the view's world matrix.
void DrawClipFacesVolume(Guest& g, u32 object, u32 context, u32 view, u32 a4, u32 a5) {
  EnterScalarFloatMode(g.ctx);
  EntryFrame f(g);
  for (u32 i = 0; i < kVolumeSize; i += 4) g.Write<u32>(f.planes + i, g.Read<u32>(view + cv::kLocalVolume + i));
  g.Write<float>(f.planes + 28, g.Read<float>(f.planes + 28) * g.Read<float>(kFarPlaneFactor));
  g.Call(kVolumeCorners, f.planes, f.corners);
  const u32 indices = g.Read<u8>(context + rc::kStencilSelect) == 0 ? kClipFaceIndices : kClipFaceIndicesSelected;
  FillRecord(g, f.records, {8, f.corners, 12, indices}, view + cv::kWorldMatrix, g.Read<float>(title::kK1));
  CallDrawMeshVolumes(g, f, object, context, view, a4, a5, view + cv::kWorldMatrix, 0, 1);
}
GUEST_FUNCTION(0x82155CE8, DrawClipFacesVolume);

}  // namespace corvale::guest::render

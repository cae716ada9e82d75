// View set-up of the planar and cube view classes (Class632, Class60D6C773):
// after the family's begin/finish of the pass, the caller's camera placed at
// the object (or on a cube face around it), a square viewport, the depth
// reconstruction constants and, for Class60D6C773, its range vector. Every
// quotient, product and difference is rounded to single precision.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/platform/device_state.h"
#include "guest/kit/classes.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;

inline constexpr u32 kDepthConstants = 19328;  // Z0..Z3
inline constexpr u32 kRangeVector = 18672;

// Takes a guest address and loads the float there, so F(g, object + 728) is a field's value, not
// an address.
constexpr auto F = view_params::Float;

// Holds the eight register arguments and the two stack words together, so that RunBase can hand
// all ten on as they came.
struct PassArguments {
  u32 object, context, word, begin, mode, index, finish_word, edge, camera, surface;
};

// The camera and the surface are addressed from r1 as it stands on entry, so both callers run this
// first, before a GuestFrame of their own exists.
PassArguments Read(Guest& g, u32 object, u32 context, u32 word, u32 begin, u32 mode, u32 index, u32 finish_word,
                   u32 edge) {
  return {object, context, word, begin, mode, index, finish_word, edge, g.Read<u32>(g.ctx.r1.u32 + 84),
          g.Read<u32>(g.ctx.r1.u32 + 92)};
}

// The family's begin or finish, with both stack words handed on.
bool RunBase(Guest& g, const PassArguments& a) {
  const u32 registers[8] = {a.object, a.context, a.word, a.begin, a.mode, a.index, a.finish_word, a.edge};
  // The answer is a byte in a 32-bit register: 0x100 counts as false.
  return (CallFamilyViewPass(g, registers, a.camera, a.surface) & 0xFF) != 0;
}

void StoreDepthConstants(Guest& g, u32 context, float z0, float z1, float z2, float z3) {
  g.Write<float>(context + kDepthConstants, z0);
  g.Write<float>(context + kDepthConstants + 4, z1);
  g.Write<float>(context + kDepthConstants + 8, z2);
  g.Write<float>(context + kDepthConstants + 12, z3);
}

// The camera at the object moved by its view position, the object's view
// rows, the square viewport and the depth constants from the view's near
// and far planes.
void PlaceAtObject(Guest& g, const PassArguments& a, u32 view_position, u32 viewport) {
  GuestFrame frame(g, 128);
  const u32 m = frame.Locals(), w = m + 64;
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  // With unit rows above it, the view position copied into the last row makes m a plain shift. The
  // product with the object's matrix then takes its turning from the object alone.
  const u32 rows[3][4] = {{k1, k0, k0, k0}, {k0, k1, k0, k0}, {k0, k0, k1, k0}};
  for (u32 r = 0; r < 3; ++r) {
    for (u32 l = 0; l < 4; ++l) g.Write<u32>(m + 16 * r + 4 * l, rows[r][l]);
  }
  for (u32 l = 0; l < 16; l += 4) g.Write<u32>(m + 48 + l, g.Read<u32>(a.object + view_position + l));
  g.Call(guest::math::routine::Mat44MultiplyAffine, w, m, a.object + 16);
  g.Call(guest::render::routine::SetWorldMatrix, a.camera, w, 1u);
  g.Call(guest::render::routine::SetTransform, a.camera, a.object + 736);
  // Read after the object's record at +736 has been set on the camera, so that both distances
  // belong to this view. The far plane's d has the opposite sign: -4 gives f = 4.
  const float n = F(g, a.camera + offsetof(CameraView, local_volume[0].d)), f = -F(g, a.camera + offsetof(CameraView, local_volume[1].d));
  g.Call(guest::render::routine::SetTransform, a.camera, a.camera + offsetof(CameraView, local_volume));
  g.Call(guest::render::routine::CopyFourWordRecord, a.camera, viewport, 0u);
  const float c1 = F(g, guest::core::title::kFloatOne);
  // Needs n other than 0 and f other than n. For n = 2 and f = 4: q = 0.5, r = -0.25, u = 0.5, z3
  // = 1, z2 = 4 / 4 - 0.5 = 0.5 and z0 = 0.5 * (2 - 1) = 0.5. On paper z0 equals u and z2 equals 1
  // / n, but shortening them would drop rounding steps and could change the last bits.
  const float q = c1 / n, r = c1 / f - q, u = c1 / (f - n);
  const float z3 = n * u;
  const float z2 = f / ((f - n) * n) - u;
  const float z0 = u * (u * f - z3);
  StoreDepthConstants(g, a.context, z0, r, z2, z3);
  g.Call(guest::platform::routine::ApplyB, a.context, viewport, 0u);
}

// c1 / min(K, x), K winning ties and taking a NaN x.
float RangeReciprocal(const Guest& g, float x) {
  const float k = F(g, guest::core::title::kRangeBound);
  // A NaN x fails the comparison, which selects k; std::min(x, k) would pass the NaN on.
  return F(g, guest::core::title::kFloatOne) / (x < k ? x : k);
}

void StoreRangeVector(Guest& g, u32 context, float p0, float p1, float p2) {
  g.Write<float>(context + kRangeVector, p0);
  g.Write<float>(context + kRangeVector + 4, p1);
  g.Write<float>(context + kRangeVector + 8, p2);
  g.Write<u32>(context + kRangeVector + 12, g.Read<u32>(guest::core::title::kFloatZero));
}

void WriteViewport(Guest& g, u32 at, u32 edge) {
  g.Write<u32>(at, 0);
  g.Write<u32>(at + 4, 0);
  g.Write<u32>(at + 8, edge);
  g.Write<u32>(at + 12, edge);
}

}  // namespace

// A base pass that answers false ends the routine with 0. The depth bias call comes before the
// test of `begin` because it is handed that flag and runs for both values; with the flag's low
// byte 0 the camera and the constants stay untouched and the answer is 1.
u32 Class632BeginViewPass(Guest& g, u32 object, u32 context, u32 word, u32 begin, u32 mode, u32 index,
                          u32 finish_word, u32 edge) {
  const PassArguments a = Read(g, object, context, word, begin, mode, index, finish_word, edge);
  if (!RunBase(g, a)) return 0;
  if (g.Read<u8>(g.Read<u32>(object + 240) + 104) == 0) g.Call(guest::platform::routine::SelectDepthBiasA, object, context, begin);
  if ((begin & 0xFF) == 0) return 1;
  GuestFrame frame(g, 16);
  WriteViewport(g, frame.Locals(), edge);
  PlaceAtObject(g, a, 928, frame.Locals());
  return 1;
}
GUEST_FUNCTION(0x8214BD98, Class632BeginViewPass);

// r8 is the cube flag and r9 the face (0..5).
// The base takes r8 as its entry index and r9 as its finishing word; both are
// handed through unchanged.
u32 Class60D6C773BeginViewPass(Guest& g, u32 object, u32 context, u32 word, u32 begin, u32 mode, u32 cube_flag,
                               u32 face, u32 edge) {
  const PassArguments a = Read(g, object, context, word, begin, mode, cube_flag, face, edge);
  if (!RunBase(g, a)) return 0;
  if (cube_flag == 0 && g.Read<u8>(g.Read<u32>(object + 240) + 112) == 0) {
    g.Call(guest::platform::routine::SelectDepthBiasB, object, context, begin);
  }
  if ((begin & 0xFF) == 0) return 1;
  // The parts in order: viewport 16 bytes, four matrix rows 64, face position 16, frustum planes
  // 96, so they start at 0, 16, 80 and 96 of 192.
  GuestFrame frame(g, 16 + 64 + 16 + 96);
  const u32 viewport = frame.Locals(), rows = viewport + 16, position = rows + 64, projection = position + 16;
  WriteViewport(g, viewport, edge);
  const float c1 = F(g, guest::core::title::kFloatOne);
  if (cube_flag == 0) {
    PlaceAtObject(g, a, 1024, viewport);
    const float range = F(g, object + 400);
    // The third argument is the range times its factor, less the range: 100 with a factor of 1.25
    // gives 25, and the bound applies to that.
    StoreRangeVector(g, context, c1 / F(g, object + 1040), range,
                     RangeReciprocal(g, range * F(g, object + 404) - range));
    return 1;
  }
  g.Call(guest::platform::routine::CubeFaceBasis, face, rows, position, edge);
  // Runs after CubeFaceBasis, which supplies the face position. Object +64 is the last row of the
  // matrix at +16, so the cube follows the object's place while its turning is not used.
  for (u32 l = 0; l < 4; ++l) {
    g.Write<float>(rows + 48 + 4 * l, F(g, position + 4 * l) + F(g, object + 64 + 4 * l));
  }
  g.Call(guest::render::routine::SetWorldMatrix, a.camera, rows, 1u);
  const float angle = F(g, guest::core::title::kCubeAngle), n = F(g, guest::core::title::kCubeNear), f = F(g, object + 728);
  g.Call(guest::math::routine::PerspectiveFrustumPlanes, projection, angle, angle, n, f);
  g.Call(guest::render::routine::SetTransform, a.camera, projection);
  g.Call(guest::render::routine::CopyFourWordRecord, a.camera, viewport, 0u);
  g.Call(guest::platform::routine::ApplyB, context, viewport, 0u);
  const float u = c1 / (f - n);
  // Z1 subtracts a stored constant where PlaceAtObject subtracts 1 / n, so a change to kCubeNear
  // does not carry over to this term.
  const float z1 = c1 / f - F(g, guest::core::title::kCubeDepthBias);
  const float z3 = u * n;
  const float z2 = f / ((f - n) * n) - u;
  const float z0 = u * (u * f - z3);
  StoreDepthConstants(g, context, z0, z1, z2, z3);
  StoreRangeVector(g, context, c1 / f, f, RangeReciprocal(g, F(g, object + 732) * f - f));
  return 1;
}
GUEST_FUNCTION(0x8214C5A0, Class60D6C773BeginViewPass);

GUEST_TYPE_GETTER(0x8214BFB0, {.cache = guest::render::title::kClass60D6C773Type, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 0x60D6C773,
                               .creator = 0x8214BF30, .name = guest::render::title::kClass60D6C773Name, .sort = guest::render::title::kClass632Sort});
// The size has to reach past the fields the view pass reads: the view position at 1024 to 1039 and
// the float at 1040.
GUEST_STORING_CREATOR(0x8214BF30, {.size = 1056, .constructor = AddressOf(guest::render::routine::Class90Construct),
                                   .vtable = guest::render::title::kClass60D6C773Vtable});
GUEST_TYPE_VIRTUAL(0x8214BF28, AddressOf(guest::render::routine::Class632GetType));  // Class632
GUEST_TYPE_VIRTUAL(0x8214C8C8, 0x8214BFB0);  // Class60D6C773

}  // namespace corvale::guest::render

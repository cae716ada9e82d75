// The shader-parameter binding program: a material's binding lists turned
// into shader constants and texture bindings for one draw. Each 12-byte
// record names one of 84 sources (render-context slots, render-view fields
// and values computed from them, textures) and the constant range or
// sampler that receives it; constants go out through the front end's
// binding apply, textures through its binders or a texture object's own
// bind (slot 19).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
using math::Add;
using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Mul;
using math::MulAdd;
using math::Permute;
using math::Store;
using math::Sub;

inline constexpr u32 kSourceCount = 84;
inline constexpr u32 kBankRegisters = 256;
inline constexpr u32 kBlockEnd = 19380;  // the parameter block ends before the resource object's neighbours
inline constexpr u32 kViewEnd = sizeof(CameraView);
inline constexpr u32 kTextureObjectBind = 19;   // virtual slot of a texture object
inline constexpr u32 kResourceConstants = 15;   // virtual slot of the resource object
inline constexpr u32 kDefaultObjectHandle = 112;  // of the scene services object

// A binding record and its constant range.
struct ShaderParamBinding {
  be<u32> word_0;
  be<u16> source;
  be<u16> word_6;
  be<u32> range;
};
GUEST_OFFSET(ShaderParamBinding, source, 4);
GUEST_OFFSET(ShaderParamBinding, range, 8);
GUEST_SIZE(ShaderParamBinding, 12);

struct ShaderConstantRange {
  be<u16> first;  // register within the stage's bank, or the sampler
  be<u16> count;
};
GUEST_SIZE(ShaderConstantRange, 4);

// Frame scratch: the built value (a matrix at most), then room for the
// intermediate matrices of the products and inverses.
inline constexpr u32 kScratch = 4 * 64;

// One call's state: the title constants, read once, and the frame.
struct Program {
  Guest& g;
  u32 context, view;
  u8 stage;
  u32 list;
  float c0c, c10, c1a40, c1d20, c23fc;
  u32 out;  // the built value
  u32 temp;  // three more matrices
  bool views_fresh = false;
  bool clamp_noted = false;
};

// Lists already reported for a range past its value, so each is logged once.
[[gnu::noinline, gnu::cold]] void NoteClamped(Program& p, u32 source, u32 asked, u32 given) {
  if (p.clamp_noted) return;
  p.clamp_noted = true;
  static std::mutex mutex;
  static std::set<u32> lists;
  {
    std::lock_guard lock(mutex);
    if (lists.size() >= 4096 || !lists.insert(p.list).second) return;
  }
  QEL_LOG(::qel::log::Core(), ::qel::log::kWarning,
          "corvale: binding list {:08X}: source {} asks {} registers, {} delivered", p.list, source, asked, given);
}

u32 RangeFirst(Program& p, u32 range) { return p.g.At(Ptr<ShaderConstantRange>(range)).first; }
u32 RangeCount(Program& p, u32 range) { return p.g.At(Ptr<ShaderConstantRange>(range)).count; }

// Delivers up to `available` registers from data: the range's count, or
// `own` when the source gives one, cut to what the value holds and to the
// stage's bank.
[[gnu::always_inline]] inline void Deliver(Program& p, u32 source, u32 range, u32 data, u64 available, u64 own = 0) {
  const u64 asked = own != 0 ? own : RangeCount(p, range);
  const u32 first = RangeFirst(p, range);
  const u64 bank_left = first < kBankRegisters ? kBankRegisters - first : 0;
  const u64 count = std::min({asked, available, bank_left});
  if (count < asked) NoteClamped(p, source, static_cast<u32>(std::min<u64>(asked, 0xFFFFFFFF)), static_cast<u32>(count));
  if (count == 0 || data == 0) return;
  p.g.Call(guest::platform::routine::GpuBindingApply, 0u, p.stage, range, static_cast<s32>(count), data);
}

void DeliverVector(Program& p, u32 source, u32 range, Vec128 v) {
  Store(p.g, p.out, v);
  Deliver(p, source, range, p.out, 1);
}
void DeliverMatrix(Program& p, u32 source, u32 range, u32 matrix) { Deliver(p, source, range, matrix, 4); }

// The view's derived matrices brought up to date, once a call.
void FreshView(Program& p) {
  if (p.views_fresh) return;
  if ((p.g.Read<u32>(p.view + offsetof(CameraView, flags)) & camera_view::kFlagStale) != 0) {
    p.g.Call(guest::world::routine::UpdateMatrices, p.view);
  }
  p.views_fresh = true;
}

Vec128 Floats(float x, float y, float z, float w) { return math::Floats(x, y, z, w); }
float Lane(Program& p, Vec128 v, unsigned e) { return math::Element(p.g, v, e); }

// (F.r0.(P - F.r3), F.r1.(P - F.r3), F.r2.(P - F.r3), c0A0C): a point in
// the frame of the render context's matrix F.
// The three dot products are formed side by side, each as the vector unit's
// three-element dot product forms it (DotProductSteps): the rows' products,
// host lane 0 taken as +0, summed (l0 + l1) + (l2 + l3), row 0's sum in
// guest element 0, row 1's in element 1, row 2's in element 2; element 3 is
// c0A0C.
Vec128 DirectionInFrame(Program& p, Vec128 d) {
  const u32 f = p.context + offsetof(RenderContext, vmx_matrix);
  EnterVectorFloatMode(p.g.ctx);
  __m128 v = _mm_castsi128_ps(d), unused = _mm_setzero_ps(), z = _mm_castsi128_ps(Load(p.g, f + 32)),
         y = _mm_castsi128_ps(Load(p.g, f + 16)), x = _mm_castsi128_ps(Load(p.g, f));
  detail::FloatModeFence(v, z, y, x);
  asm("mulps %1, %0" : "+x"(z) : "x"(v));
  asm("mulps %1, %0" : "+x"(y) : "x"(v));
  asm("mulps %1, %0" : "+x"(x) : "x"(v));
  // Rows 2, 1 and 0's dot products in lanes 1, 2 and 3.
  __m128 sums = detail::SideBySideDotSums(unused, z, y, x);
  detail::FloatModeFence(sums);
  return _mm_castps_si128(_mm_blend_ps(sums, _mm_set_ss(p.c0c), 1));
}
Vec128 PointInFrame(Program& p, Vec128 point) {
  return DirectionInFrame(p, Sub(p.g, point, Load(p.g, p.context + offsetof(RenderContext, vmx_matrix) + 48)));
}

// v.x M.r0 + v.y M.r1 + v.z M.r2 over four lanes, the lanes picked by the
// title's permute controls, summed from the left.
Vec128 Rows3(Program& p, Vec128 v, u32 m, const u32 (&controls)[3]) {
  Vec128 t = Mul(p.g, Permute(p.g, v, controls[0]), Load(p.g, m));
  t = MulAdd(p.g, Permute(p.g, v, controls[1]), Load(p.g, m + 16), t);
  return MulAdd(p.g, Permute(p.g, v, controls[2]), Load(p.g, m + 32), t);
}
inline constexpr u32 kSplat[3] = {math::SplatControlC[0], math::SplatControlC[1], math::SplatControlC[2]};

using Source = void (*)(Program&, u32 id, u32 range);

// Sources that point into the render context or the view: as many registers
// as the range asks, up to the end of the block or the view.
template <u32 kOffset>
void ContextSlot(Program& p, u32 id, u32 range) {
  Deliver(p, id, range, p.context + kOffset, (kBlockEnd - kOffset) / 16);
}
template <u32 kOffset>
void ViewSlot(Program& p, u32 id, u32 range) {
  Deliver(p, id, range, p.view + kOffset, (kViewEnd - kOffset) / 16);
}

// 4: the register array with four registers per entry; a count word of 0 or
// below (as s32) takes the range's count. The count is formed without
// wrapping: a huge word is cut to the bank.
void RegisterArray(Program& p, u32 id, u32 range) {
  const u32 data = p.g.At(Ptr<RenderContext>(p.context)).register_array;
  const s32 entries = p.g.At(Ptr<RenderContext>(p.context)).register_entries;
  const u64 own = entries > 0 ? 4 * u64(u32(entries)) : 0;
  Deliver(p, id, range, data, ~u64{0}, own);
}

void ViewportInverse(Program& p, u32 id, u32 range) {  // 9
  const u32 w = p.temp, product = p.temp + 64;
  p.g.Call(guest::platform::routine::BuildViewportMatrix, p.view + offsetof(CameraView, viewport), w);
  FreshView(p);
  p.g.Call(guest::math::routine::Mat44Multiply, product, p.view + offsetof(CameraView, projection), w);
  p.g.Call(guest::math::routine::Mat44Inverse, p.out, product);
  DeliverMatrix(p, id, range, p.out);
}

// A single that is zero or normal, and a double step that rounds to one. A
// single step done in double and rounded once gives the single step's bits
// (double holds a sum, difference or quotient of singles closely enough
// that the two roundings are the one), and when its inputs and its result
// are plain it gives them in either float mode: only a single below the
// normal range (taken as zero, or flushed, by the vector unit's mode) or a
// NaN's payload would tell the modes apart. Such steps are done again in the
// scalar mode; so the sources below change the float mode only for those,
// and the vector sources around them keep the vector unit's mode.
bool Plain(float x) {
  const u32 exponent = std::bit_cast<u32>(x) & 0x7F800000u;
  return exponent != 0x7F800000u && (exponent != 0 || (std::bit_cast<u32>(x) & 0x007FFFFFu) == 0);
}
bool Plain(double x) {
  const double m = std::fabs(x);
  return m == 0 || (m >= 0x1p-126 && m <= static_cast<double>(std::numeric_limits<float>::max()));
}

void DepthTerms(Program& p, u32 id, u32 range) {  // 10
  const float a = p.g.Read<float>(p.view + 60), b = p.g.Read<float>(p.view + 44);
  const double terms = -static_cast<double>(a) - b;
  float sum = static_cast<float>(terms);
  if (!Plain(a) || !Plain(b) || !Plain(terms)) [[unlikely]] {
    math::Scalar(p.g);
    float x = a, y = b;
    detail::FloatModeFence(x, y);
    sum = -x - y;
  }
  DeliverVector(p, id, range, Floats(sum, b, -a, p.c0c));
}

void ContextTimesClip(Program& p, u32 id, u32 range) {  // 11
  FreshView(p);
  p.g.Call(guest::math::routine::Mat44Multiply, p.out, p.context + offsetof(RenderContext, matrix_b),
           p.view + offsetof(CameraView, world_to_clip));
  DeliverMatrix(p, id, range, p.out);
}

void FrameAtEye(Program& p, u32 id, u32 range) {  // 12
  FreshView(p);
  const Vec128 mask = Load(p.g, guest::core::title::kLaneMask);
  const u32 f = p.context + offsetof(RenderContext, vmx_matrix), m = p.temp;
  for (u32 r = 0; r < 4; ++r) {
    const u32 row = r < 3 ? f + 16 * r : p.view + offsetof(CameraView, world_matrix) + 48;
    Store(p.g, m + 16 * r, _mm_and_si128(Load(p.g, row), mask));
    p.g.Write<float>(m + 16 * r + 12, r < 3 ? p.c0c : p.c10);
  }
  p.g.Call(guest::math::routine::Mat44Multiply, p.out, m, p.view + offsetof(CameraView, world_to_clip));
  DeliverMatrix(p, id, range, p.out);
}

void ContextTimesThird(Program& p, u32 id, u32 range) {  // 14
  FreshView(p);
  const u32 copy = p.temp;
  for (u32 r = 0; r < 4; ++r) Store(p.g, copy + 16 * r, Load(p.g, p.view + offsetof(CameraView, third_matrix) + 16 * r));
  p.g.Call(guest::math::routine::Mat44Multiply, p.out, p.context + offsetof(RenderContext, matrix_b), copy);
  DeliverMatrix(p, id, range, p.out);
}

void ViewportProjection(Program& p, u32 id, u32 range) {  // 15
  const auto& rc = p.g.At(Ptr<RenderContext>(p.context));
  math::Scalar(p.g);
  const float w = static_cast<float>(s32{rc.own_viewport.width}), h = static_cast<float>(s32{rc.own_viewport.height});
  const u32 pairs = p.temp + 128, scratch = p.temp;
  Store(p.g, pairs, Floats(p.c0c, p.c0c, p.c1d20 / w, p.c1d20 / h));
  const u32 local = p.view + offsetof(CameraView, local_volume), world = p.view + offsetof(CameraView, world_matrix);
  const u8 near = static_cast<u8>(p.g.Call(guest::render::routine::Mat44RowDotNear, local));
  const u32 out = p.g.Call(guest::render::routine::BuildViewportProjection, p.out, scratch, world, world, local, near,
                           pairs, pairs + 8);
  DeliverMatrix(p, id, range, out);
}

void ThirdInverse(Program& p, u32 id, u32 range) {  // 16
  FreshView(p);
  p.g.Call(guest::math::routine::Mat44Inverse, p.out, p.view + offsetof(CameraView, third_matrix));
  DeliverMatrix(p, id, range, p.out);
}

void BothInverses(Program& p, u32 id, u32 range) {  // 17
  FreshView(p);
  const u32 a = p.temp, b = p.temp + 64;
  p.g.Call(guest::math::routine::Mat44Inverse, a, p.view + offsetof(CameraView, third_matrix));
  p.g.Call(guest::math::routine::Mat44Inverse, b, p.context + offsetof(RenderContext, matrix_b));
  p.g.Call(guest::math::routine::Mat44Multiply, p.out, a, b);
  DeliverMatrix(p, id, range, p.out);
}

void ViewColour(Program& p, u32 id, u32 range) {  // 19
  const u32 at = p.view + offsetof(CameraView, defaults_index);
  math::Scalar(p.g);
  const auto byte = [&](u32 i) { return static_cast<float>(p.g.Read<u8>(at + i)) * p.c1a40; };
  DeliverVector(p, id, range, Floats(byte(1), byte(2), byte(3), byte(0)));
}

void DepthSpan(Program& p, u32 id, u32 range) {  // 20
  math::Scalar(p.g);
  float near = 0, span = p.c23fc;
  if (p.g.At(Ptr<RenderContext>(p.context)).depth_pair_select != 0) {
    near = p.g.At(Ptr<CameraView>(p.view)).depth_near;
    const float d = p.g.At(Ptr<CameraView>(p.view)).depth_far - near;
    if (std::fabs(d) > p.c23fc) span = d;
  } else {
    near = -p.g.Read<float>(p.view + 60);
  }
  DeliverVector(p, id, range, Floats(near, p.c10 / span, p.c0c, p.c0c));
}

void ContextPointInFrame(Program& p, u32 id, u32 range) {  // 21
  DeliverVector(p, id, range, PointInFrame(p, Load(p.g, p.context + offsetof(RenderContext, point))));
}
void ViewPointInFrame(Program& p, u32 id, u32 range) {  // 50
  DeliverVector(p, id, range, PointInFrame(p, Load(p.g, p.view + offsetof(CameraView, world_matrix) + 48)));
}
void ContextDirectionInFrame(Program& p, u32 id, u32 range) {  // 24
  DeliverVector(p, id, range, DirectionInFrame(p, Load(p.g, p.context + offsetof(RenderContext, direction))));
}
void ViewDirectionInFrame(Program& p, u32 id, u32 range) {  // 51
  DeliverVector(p, id, range, DirectionInFrame(p, Load(p.g, p.view + offsetof(CameraView, world_matrix) + 16)));
}

void PointThroughThird(Program& p, u32 id, u32 range) {  // 22
  FreshView(p);
  const u32 m = p.view + offsetof(CameraView, third_matrix);
  const Vec128 t = Rows3(p, Load(p.g, p.context + offsetof(RenderContext, point)), m, kSplat);
  DeliverVector(p, id, range, Add(p.g, t, Load(p.g, m + 48)));
}

void PointLanes(Program& p, u32 id, u32 range) {  // 23
  const Vec128 v = Load(p.g, p.context + offsetof(RenderContext, point));
  DeliverVector(p, id, range, Floats(Lane(p, v, 0), Lane(p, v, 1), Lane(p, v, 2), p.c0c));
}

void DirectionThroughThird(Program& p, u32 id, u32 range) {  // 25
  FreshView(p);
  const u32 m = p.view + offsetof(CameraView, third_matrix);
  const Vec128 t = Rows3(p, Load(p.g, p.context + offsetof(RenderContext, direction)), m, kSplat);
  const float w3 = p.g.Read<float>(m + 60);
  DeliverVector(p, id, range, Add(p.g, t, Floats(p.c0c, p.c0c, p.c0c, w3)));
}

template <u32 kIndex>
void ScaledVector(Program& p, u32 id, u32 range) {  // 30, 31
  const auto& rc = p.g.At(Ptr<RenderContext>(p.context));
  const float s = rc.effect_float[0];
  const Vec128 v = Load(p.g, p.context + offsetof(RenderContext, scaled_vectors) + 16 * kIndex);
  DeliverVector(p, id, range, Mul(p.g, v, math::Splat(s)));
}

// A texture object by handle, bound through its own slot 19; nothing when
// the handle is absent or stale.
bool BindObjectTexture(Program& p, u32 handle, u32 sampler) {
  const u32 object = core::ResolveHandle(p.g, handle);
  if (object == 0) return false;
  p.g.CallVirtual(object, kTextureObjectBind, p.context, sampler);
  return true;
}

void HandleTexture(Program& p, u32, u32 range) {  // 33
  BindObjectTexture(p, p.g.At(Ptr<RenderContext>(p.context)).texture_object, RangeFirst(p, range));
}

void PlaneInFrame(Program& p, u32 id, u32 range) {  // 34
  p.g.Call(guest::render::routine::Mat44TransformVec3, p.out, p.context + offsetof(RenderContext, plane),
           p.context + offsetof(RenderContext, vmx_matrix));
  Deliver(p, id, range, p.out, 1);
}

void PlaneThroughThird(Program& p, u32 id, u32 range) {  // 35
  FreshView(p);
  const u32 m = p.view + offsetof(CameraView, third_matrix);
  const Vec128 n = Rows3(p, Load(p.g, p.context + offsetof(RenderContext, plane)), m, math::SplatControlA);
  const float d = Dot3(p.g, Load(p.g, m + 48), n);
  math::Scalar(p.g);
  const float w = d + p.g.Read<float>(p.context + offsetof(RenderContext, plane) + 12);
  DeliverVector(p, id, range, Floats(Lane(p, n, 0), Lane(p, n, 1), Lane(p, n, 2), w));
}

// A platform texture pointer of the render context through the sampler
// binder; kAlways binds a 0 pointer too.
template <u32 kOffset, u32 kSubImage, bool kAlways>
void PointerTexture(Program& p, u32, u32 range) {
  const u32 texture = p.g.Read<u32>(p.context + kOffset);
  if (texture == 0 && !kAlways) return;
  p.g.Call(guest::platform::routine::RenderTextureBindToSlot, p.context, texture, RangeFirst(p, range), kSubImage);
}
inline constexpr u32 kTextures = offsetof(RenderContext, matrix_slot_words);

template <u32 kIndex>
void ScalarVector(Program& p, u32 id, u32 range) {  // 61, 62
  DeliverVector(p, id, range, Floats(p.g.At(Ptr<RenderContext>(p.context)).scalars[kIndex], p.c0c, p.c0c, p.c0c));
}

void DepthRatio(Program& p, u32 id, u32 range) {  // 63
  math::Scalar(p.g);
  const float s = p.g.At(Ptr<RenderContext>(p.context)).scalars[2];
  DeliverVector(p, id, range, Floats(s, p.c10 / (p.c10 - s), p.c0c, p.c0c));
}

void Delegated(Program& p, u32, u32 range) {  // 65
  const u32 object = p.g.At(Ptr<RenderContext>(p.context)).option_o1;
  if (object == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a binding list names the resource object's constants, and there is none");
    return;
  }
  p.g.CallVirtual(object, kResourceConstants, u32{p.stage}, range, 0u);
}

template <u32 kIndex>
void HolderTexture(Program& p, u32, u32 range) {  // 66..69
  const u32 sampler = RangeFirst(p, range);
  const u32 holder = p.g.At(Ptr<RenderContext>(p.context)).texture_holder;
  const u32 array = holder != 0 ? p.g.Read<u32>(holder) : 0;
  if (array != 0 && s32{kIndex} < p.g.Read<s32>(array - 4)) {
    const u32 element = p.g.Read<u32>(array + 4 * kIndex);
    if (element != 0) {
      p.g.Call(guest::platform::routine::BindFilteredTexture, element, p.context, sampler);
      return;
    }
  }
  p.g.Call(guest::platform::routine::BindBuiltinTexture, sampler, u8{0}, u8{0});
}

void StockTexture(Program& p, u32, u32 range) {  // 74
  p.g.Call(guest::platform::routine::BindPreviousFrontBuffer, RangeFirst(p, range));
}

void LinkedTexture(Program& p, u32, u32 range) {  // 75
  p.g.Call(guest::platform::routine::BindEnvSlotTexture, p.context, p.view, RangeFirst(p, range),
           u32{p.g.At(Ptr<RenderContext>(p.context)).linked_handle});
}

void LinkedFloat(Program& p, u32 id, u32 range) {  // 76
  const float f = p.g.Call(guest::platform::routine::HandleLevelGet,
                           u32{p.g.At(Ptr<RenderContext>(p.context)).linked_handle}, p.view);
  DeliverVector(p, id, range, Floats(f, p.c0c, p.c0c, p.c0c));
}

// The sizes come from integers (never below the normal range); their
// reciprocals as the plain steps above.
void TargetSize(Program& p, u32 id, u32 range) {  // 77
  const auto& rc = p.g.At(Ptr<RenderContext>(p.context));
  const float w = static_cast<float>(s32{rc.own_viewport.width}), h = static_cast<float>(s32{rc.own_viewport.height});
  const double across = static_cast<double>(p.c10) / w, down = static_cast<double>(p.c10) / h;
  float inverse_w = static_cast<float>(across), inverse_h = static_cast<float>(down);
  if (!Plain(p.c10) || !Plain(across) || !Plain(down)) [[unlikely]] {
    math::Scalar(p.g);
    float one = p.c10, x = w, y = h;
    detail::FloatModeFence(one, x, y);
    inverse_w = one / x;
    inverse_h = one / y;
  }
  DeliverVector(p, id, range, Floats(w, h, inverse_w, inverse_h));
}

template <u32 kIndex>
void StageVector(Program& p, u32 id, u32 range) {  // 78, 79
  p.g.Call(guest::platform::routine::SelectSettingsVector, kIndex, p.context + offsetof(RenderContext, texel_size), p.out);
  Deliver(p, id, range, p.out, 1);
}

template <u32 kOffset>
void ViewHandleTexture(Program& p, u32, u32 range) {  // 81, 82
  const u32 sampler = RangeFirst(p, range);
  if (BindObjectTexture(p, p.g.Read<u32>(p.view + kOffset), sampler)) return;
  const u32 services = p.g.Read<u32>(guest::core::title::kSceneServices);
  if (services != 0) BindObjectTexture(p, p.g.Read<u32>(services + kDefaultObjectHandle), sampler);
}

void ViewScalar(Program& p, u32 id, u32 range) {  // 83
  DeliverVector(p, id, range, Floats(p.g.At(Ptr<CameraView>(p.view)).depth_scale, p.c0c, p.c0c, p.c0c));
}

#define RC(field) offsetof(RenderContext, field)
#define RV(field) offsetof(CameraView, field)
constexpr std::array<Source, kSourceCount> kSources = {
    ContextSlot<RC(matrix_rows)>, ContextSlot<RC(matrix_rows) + 16>, ContextSlot<RC(matrix_rows) + 32>,
    ContextSlot<RC(matrix_rows) + 48>, RegisterArray, ContextSlot<RC(effect_float)>, ContextSlot<RC(pass_scale)>,
    ContextSlot<RC(colour)>, ContextSlot<RC(draw_matrix)>, ViewportInverse,                         // 0..9
    DepthTerms, ContextTimesClip, FrameAtEye, ContextSlot<RC(matrix_b)>, ContextTimesThird, ViewportProjection,
    ThirdInverse, BothInverses, ContextSlot<RC(time_vector)>, ViewColour,                            // 10..19
    DepthSpan, ContextPointInFrame, PointThroughThird, PointLanes, ContextDirectionInFrame, DirectionThroughThird,
    ContextSlot<RC(vector_a)>, ContextSlot<RC(vector_b)>, ContextSlot<RC(vector_g)>, ContextSlot<RC(vector_h)>,  // 20..29
    ScaledVector<0>, ScaledVector<1>, ContextSlot<RC(cosine_param)>, HandleTexture, PlaneInFrame, PlaneThroughThird,
    ContextSlot<RC(plane)>, PointerTexture<kTextures, 0, false>, PointerTexture<kTextures + 4, 0, false>,
    PointerTexture<kTextures + 8, 0, false>,                                                        // 30..39
    PointerTexture<kTextures + 12, 0, false>, PointerTexture<kTextures, 0, false>, ContextSlot<RC(matrix_slots)>,
    ContextSlot<RC(matrix_slots) + 64>, ContextSlot<RC(matrix_slots) + 128>, ContextSlot<RC(matrix_slots) + 192>,
    ContextSlot<RC(vectors_f)>, ContextSlot<RC(vectors_f) + 16>, ContextSlot<RC(vectors_f) + 32>,
    ContextSlot<RC(vector_d)>,                                                                      // 40..49
    ViewPointInFrame, ViewDirectionInFrame, ContextSlot<RC(matrix_c)>, ContextSlot<RC(texel_size)>,
    PointerTexture<RC(second_surface), 0, true>, PointerTexture<RC(extra_texture), 0, false>,
    PointerTexture<RC(main_surface), 0, true>, PointerTexture<RC(main_surface), 1, true>,
    PointerTexture<RC(main_surface), 2, true>, PointerTexture<RC(main_surface), 3, true>,           // 50..59
    PointerTexture<RC(main_surface), 4, true>, ScalarVector<0>, ScalarVector<1>, DepthRatio, ContextSlot<RC(vector_c)>,
    Delegated, HolderTexture<0>, HolderTexture<1>, HolderTexture<2>, HolderTexture<3>,              // 60..69
    ViewSlot<RV(default_vectors)>, ViewSlot<RV(default_vectors) + 16>, ViewSlot<RV(default_vectors) + 32>,
    ContextSlot<RC(vector_e)>, StockTexture, LinkedTexture, LinkedFloat, TargetSize, StageVector<0>,
    StageVector<1>,                                                                                 // 70..79
    ContextSlot<RC(screen_vector)>, ViewHandleTexture<RV(cleared_b)>, ViewHandleTexture<RV(cleared_c)>, ViewScalar,
};
#undef RC
#undef RV

}  // namespace

// (context, view, stage, mask, count, lists): every enabled list of the
// table, each record's source delivered in order.
void ShaderParamProgramRun(Guest& g, u32 context, u32 view, u32 stage, u32 mask, s32 count, u32 lists) {
  if (count < 1) return;
  EnterScalarFloatMode(g.ctx);
  GuestFrame frame(g, kScratch);
  Program p{g,
            context,
            view,
            static_cast<u8>(stage),
            0,
            LoadFloat(g, guest::core::title::kFloatZero),
            LoadFloat(g, guest::core::title::kFloatOne),
            LoadFloat(g, guest::core::title::kByteToUnit),
            LoadFloat(g, guest::core::title::kDepthBias1),
            LoadFloat(g, guest::core::title::kFloatEpsilon),
            frame.Locals(),
            frame.Locals() + 64};
  for (s32 i = 0; i < count && i < 32; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    p.list = g.Read<u32>(lists + 4 * static_cast<u32>(i));
    p.clamp_noted = false;
    const u32 records = CountedArrayCount(g, p.list);
    for (u32 r = 0; r < records; ++r) {
      const u32 list = g.Read<u32>(lists + 4 * static_cast<u32>(i));
      const auto& record = g.At(Ptr<ShaderParamBinding>(list + sizeof(ShaderParamBinding) * r));
      const u32 source = record.source;
      if (source >= kSourceCount) continue;
      kSources[source](p, source, record.range);
    }
  }
}
GUEST_FUNCTION(0x8210EB78, ShaderParamProgramRun);

}  // namespace corvale::guest::render

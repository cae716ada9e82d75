// One pass of a material on the graphics device: texture stages, blend,
// cull, depth compare and write, the pass type's range values, the write
// masks and the context's pass-scale vector. An override record replaces
// single states, each chosen by one bit of its mask.
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
// A material's state record; an override record has the same +96..+104.
struct MaterialState {
  u8 pad0[92];
  be<u32> override_mask;  // of an override record
  be<u32> blend_mode;
  be<u32> cull_mode;
  be<s32> depth_compare;
  be<u8> pad1;
  be<u8> depth_write_off;  // of an override record
  u8 pad2[2];
  be<u16> flags;
  u8 pad3[4];
  be<u8> scale;
  u8 pad4[5];
  u8 stage_data[24];
  be<u32> passes[4];  // a stage record per pass, 0 = none
};
GUEST_OFFSET(MaterialState, override_mask, 92);
GUEST_OFFSET(MaterialState, blend_mode, 96);
GUEST_OFFSET(MaterialState, cull_mode, 100);
GUEST_OFFSET(MaterialState, depth_compare, 104);
GUEST_OFFSET(MaterialState, depth_write_off, 109);
GUEST_OFFSET(MaterialState, flags, 112);
GUEST_OFFSET(MaterialState, scale, 118);
GUEST_OFFSET(MaterialState, stage_data, 124);
GUEST_OFFSET(MaterialState, passes, 148);

inline constexpr u32 kRangeMode = 108;  // u32 of the material: 1 = the view's range

// Override mask bits.
inline constexpr u32 kForceAlpha = 0x001, kColourWrite = 0x002, kBlend = 0x004, kCull = 0x008;
inline constexpr u32 kDepthCompare = 0x010, kDepthWrite = 0x080, kNoPassOneAlpha = 0x100;
// Material flag bits.
inline constexpr u16 kDepthWriteOff = 0x0002, kKeepWriteMasks = 0x0001;
inline constexpr u32 kCullKept = 2;
}  // namespace

// (material, context, view, pass, argument A, argument B, override).
void ApplyMaterialPassState(Guest& g, u32 material, u32 context, u32 view, u32 pass, u32 a, u32 b, u32 override) {
  const auto& m = g.At(Ptr<MaterialState>(material));
  const u32 stage = g.Read<u32>(material + offsetof(MaterialState, passes) + 4 * pass);
  if (stage == 0) return;
  const u32 mask = override != 0 ? u32{g.At(Ptr<MaterialState>(override)).override_mask} : 0;
  const auto source = [&](u32 bit) -> const MaterialState& { return (mask & bit) != 0 ? g.At(Ptr<MaterialState>(override)) : m; };
  const u32 device = g.Read<u32>(guest::core::title::kGraphicsDevice);

  g.Call(guest::world::routine::ApplyStateRecordPair, stage, context, view, a, b, material + offsetof(MaterialState, stage_data));
  g.Call(guest::platform::routine::SetBlendMode, context, u32{source(kBlend).blend_mode});
  const u32 cull = m.cull_mode == kCullKept ? u32{m.cull_mode} : u32{source(kCull).cull_mode};
  g.Call(guest::platform::routine::SetCullMode, context, cull);
  switch (s32{source(kDepthCompare).depth_compare}) {
    case 0: g.Call(guest::console::routine::SetDepthFunction, device, 7u); break;
    case 2: g.Call(guest::console::routine::SetDepthFunction, device, 6u); break;
    case 4: g.Call(guest::console::routine::SetDepthFunction, device, 3u); break;
    default: break;
  }
  const bool depth_write = (mask & kDepthWrite) != 0 ? g.At(Ptr<MaterialState>(override)).depth_write_off == 0
                                                      : (m.flags & kDepthWriteOff) == 0;
  g.Call(guest::console::routine::SetDepthWriteEnable, device, depth_write ? 1u : 0u);

  EnterScalarFloatMode(g.ctx);
  const float c0c = g.Read<float>(guest::core::title::kFloatZero);
  auto& rc = g.At(Ptr<RenderContext>(context));
  rc.pass_scale[0] = static_cast<float>(u8{m.scale}) * g.Read<float>(guest::core::title::kByteToUnit);
  for (u32 l = 1; l < 4; ++l) rc.pass_scale[l] = c0c;

  const bool view_range = g.Read<u32>(material + kRangeMode) == 1;
  const float near = g.Read<float>(view + 44), far = g.Read<float>(view + 60);
  if (pass == 1 || pass == 2) {
    if (view_range) {
      const float ratio = -far / g.Read<float>(view + offsetof(CameraView, zoom_ratio));
      g.Call(guest::platform::routine::SetDepthOffsetFromSettings, context, u8{1}, near, ratio);
    } else {
      g.Call(guest::platform::routine::SetDepthOffsetFromSettings, context, u8{0}, c0c, c0c);
    }
  } else if (pass == 0) {
    const auto& pair = cull == kCullKept ? rc.depth_bias_b : rc.depth_bias_a;
    g.Call(guest::platform::routine::SetDepthOffsetScaled, context, u8{rc.depth_bias_enable}, float{pair[0]},
           float{pair[1]}, near, -far);
  } else {
    g.Call(guest::platform::routine::SetDepthOffset, context, u8{0}, c0c, c0c);
  }

  const u8 colour = override == 0 || (mask & kColourWrite) != 0 ? 1 : 0;
  const u8 alpha = (mask & kForceAlpha) != 0 || (pass == 1 && !view_range && (mask & kNoPassOneAlpha) == 0) ? 1 : 0;
  g.Call(guest::platform::routine::SetColorWrite, context, colour, alpha);
  if ((m.flags & kKeepWriteMasks) == 0 && ((colour == 0 && alpha == 0) || pass == 0)) {
    g.Call(guest::console::routine::StateAt82274088, device, 0u);
    rc.pixel_program = 0;
  }
}
GUEST_FUNCTION(0x821056F8, ApplyMaterialPassState);

}  // namespace corvale::guest::render

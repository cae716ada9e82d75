#pragma once

#include "guest/kit/kit.h"

// Render-state presets: a title-level choice (cull mode, blend mode, colour
// write, depth offset, scene and overlay stencil set-up) turned into the
// graphics library's state values; and the viewport matrix.
namespace corvale::guest::platform {

void SetCullMode(Guest& g, u32 context, u32 mode);
void SetBlendMode(Guest& g, u32 context, u32 mode);
void SetColorWrite(Guest& g, u32 context, u8 rgb, u8 alpha);
void SetDepthOffset(Guest& g, u32 context, u8 on, float a, float b);
void SetDepthOffsetScaled(Guest& g, u32 context, u8 on, float a, float b, float near, float far);
void SetDepthOffsetFromSettings(Guest& g, u32 context, u8 on, float near, float far);
void SetSceneStates(Guest& g);
void SetOverlayStates(Guest& g);
// rect: {x, y, width, height} as s32; out: 16 floats, row-major.
void BuildViewportMatrix(Guest& g, u32 rect, u32 out);
// (frustum record, orthographic byte, out) -> out: the scale and depth terms
// of a projection from the math library's extents of the record.
u32 BuildProjectionMatrix(Guest& g, u32 source, u8 orthographic, u32 out);

namespace render_context {
inline constexpr u32 kWindingFlip = 18264;  // u8
}  // namespace render_context

namespace globals {
inline constexpr u32 kGraphicsSettings = 0x8244DD9C;  // u32 record address, 0 = none; floats at +52, +56
}  // namespace globals

namespace title {
inline constexpr u32 kKa = 0x82000A08;
inline constexpr u32 kKb = 0x82001D20;
inline constexpr u32 kKc = 0x820019A4;
inline constexpr u32 kKe = 0x820019AC;
inline constexpr u32 kDepthOffsetScale1 = 0x82001A34;
inline constexpr u32 kDepthOffsetScale2 = 0x82001A38;
}  // namespace title

namespace address {
inline constexpr u32 kSetCullMode = 0x820AD5F8;
inline constexpr u32 kSetBlendMode = 0x820AD778;
inline constexpr u32 kBuildViewportMatrix = 0x820ADA48;
inline constexpr u32 kBuildProjectionMatrix = 0x820ADB28;
inline constexpr u32 kSetColorWrite = 0x820AD6F8;
inline constexpr u32 kSetDepthOffset = 0x820AD848;
inline constexpr u32 kSetDepthOffsetFromSettings = 0x820AD8A8;
inline constexpr u32 kSetDepthOffsetScaled = 0x820AD978;
}  // namespace address

}  // namespace corvale::guest::platform

#pragma once

#include <bit>

#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/platform/frame_end.h"
#include "guest/core/title_data.h"

// The title's cache of the graphics device state: the viewport and scissor
// rectangles last sent to the graphics library (kept in the render context so
// that the library is called only on a change), the start-of-frame reset, the
// copy of the frame into a front buffer, the shader float-constant binder and
// two small state routines.
namespace corvale::guest::platform {

// The viewport (ApplyA) and the scissor (ApplyB).
void ApplyA(Guest& g, u32 context, u32 rect, u8 force);
void ApplyB(Guest& g, u32 context, u32 rect, u8 force);
u32 ResetDefaults(Guest& g, u32 context);
void GpuFrameSetupB(Guest& g, u32 context);
void GpuBindingApply(Guest& g, u32 binding, u8 stage, u32 descriptor, s32 count, u32 data);
void SetFillMode(Guest& g, u32 context, u8 on);
void UnbindPixelProgram(Guest& g, u32 context);

// The value of the global graphics device pointer.
inline u32 GraphicsDevice(Guest& g) { return g.Read<u32>(guest::core::title::kGraphicsDevice); }
// A single-precision float of the title image (or any guest word).
inline float TitleFloat(Guest& g, u32 address) { return std::bit_cast<float>(g.Read<u32>(address)); }
// Writes {x, y, x + width, y + height} at out from {x, y, width, height} at
// source (32-bit wrap-around).
void WriteCornerRect(Guest& g, u32 out, u32 source);

// The mask of four-register groups first through last, most significant bit
// first; a shift of 64 or more gives 0.
u64 GroupMask(u32 first, u32 last);

}  // namespace corvale::guest::platform

// The render context's set-up and release, and the presentation of two
// cleared frames through a render context on the guest stack.
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {


// The length is in 32-bit words, not bytes: a count of 8 at 0x4738 clears 32 bytes, up to but not
// including 0x4758.
void Zero32(Guest& g, u32 at, u32 words) {
  for (u32 i = 0; i < words; ++i) g.Write<u32>(at + 4 * i, 0);
}

// Fills a rectangle of four words whose origin is 0, 0; a frame of 1280 by 720 gives 0, 0, 1280,
// 720.
void Viewport(Guest& g, u32 at, u32 width, u32 height) {
  g.Write<u32>(at, 0);
  g.Write<u32>(at + 4, 0);
  g.Write<u32>(at + 8, width);
  g.Write<u32>(at + 12, height);
}

// The size is in bytes but the copy moves whole words, so a size that is not a multiple of four is
// rounded up: 6 would copy 8 bytes.
void CopyBytes(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

}  // namespace

// Writes every field of the context's set-up, in address order.
void FrameViewSetup(Guest& g, u32 context) {
  // Runs on raw memory, such as the stack block of PresentClearedFrames, so it relies on no
  // earlier content of the context.
  Zero32(g, context, 1);
  g.Write<u16>(context + 4, 0);
  Zero32(g, context + 0x08, 4);
  // The two surface words are copied from the title's globals as they stand now; a later change of
  // the globals does not reach these copies by itself.
  g.Write<u32>(context + offsetof(RenderContext, main_surface), g.Read<u32>(guest::core::title::kFrameRenderTextureA));
  g.Write<u32>(context + offsetof(RenderContext, second_surface), g.Read<u32>(guest::core::title::kFrameRenderTextureB));
  Zero32(g, context + 0x20, 3);
  Zero32(g, context + 0x282C, 1);
  Zero32(g, context + 0x2850, 3);
  g.Write<s32>(context + 0x285C, -1);
  for (u32 at : {0x2860u, 0x3864u, 0x3D68u, 0x3DECu}) Zero32(g, context + at, 1);
  Zero32(g, context + 0x46F0, 4);
  Zero32(g, context + 0x4700, 1);
  g.Write<u8>(context + 0x4704, 1);
  const u32 width = g.Read<u32>(guest::core::title::kFrameWidth);
  const u32 height = g.Read<u32>(guest::core::title::kFrameHeight);
  // The viewport and both caches start from the same full-frame rectangle, so they agree with each
  // other from the outset.
  for (u32 at : {offsetof(RenderContext, own_viewport), offsetof(RenderContext, viewport_cache), offsetof(RenderContext, scissor_cache)}) Viewport(g, context + at, width, height);
  Zero32(g, context + 0x4738, 8);
  g.Write<u8>(context + offsetof(RenderContext, stencil_select), 0);
  g.Write<u8>(context + 0x4759, 0);
  // The title's float zero is read as a word and stored as a word, so its bits reach the float
  // fields without a conversion.
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero);
  for (u32 at = 0x475C; at <= 0x4768; at += 4) g.Write<u32>(context + at, k0);
  g.Call(guest::world::routine::CopyLazyConstantMatrix, context + offsetof(RenderContext, draw_matrix));
  g.Call(guest::world::routine::CopyLazyConstantMatrix, context + offsetof(RenderContext, matrix_b));
  g.Call(guest::render::routine::GetVmxConstants, context + offsetof(RenderContext, vmx_matrix));
  Zero32(g, context + offsetof(RenderContext, matrix_rows), 20);
  // These 24 words run from 0x4880 to 0x48DF and include the word at 0x48DC, so the store of k0
  // there has to come after the clear.
  Zero32(g, context + 0x4880, 24);
  g.Write<u32>(context + 0x48DC, k0);
  Zero32(g, context + 0x48E0, 1);
  Zero32(g, context + 0x48F0, 8);
  g.Call(guest::world::routine::CopyLazyConstantMatrix, context + offsetof(RenderContext, matrix_c));
  Zero32(g, context + offsetof(RenderContext, matrix_slot_words), 4);
  {
    // The constant matrix is built in a 64-byte guest stack block, because the routine that makes
    // it writes to a guest address.
    GuestFrame frame(g, 64);
    const u32 constant = frame.Locals();
    for (u32 i = 0; i < 4; ++i) {
      const u32 slot = context + offsetof(RenderContext, matrix_slots) + 64 * i;
      // Four elements of 16 bytes make up one 64-byte slot. The matrix is copied in after this
      // construction, so the slot ends up holding the matrix.
      g.Call(guest::core::routine::ConstructArrayElements, slot, 16u, 4u, AddressOf(guest::script::routine::EmptyHook));
      g.Write<u32>(context + offsetof(RenderContext, matrix_slot_words) + 4 * i, 0);
      g.Call(guest::world::routine::CopyLazyConstantMatrix, constant);
      CopyBytes(g, slot, constant, 64);
    }
  }
  Zero32(g, context + offsetof(RenderContext, texel_size), 4);
  Zero32(g, context + 0x4A70, 4);
  Zero32(g, context + 0x4A80, 4);
  for (u32 at : {0x4A90u, 0x4A94u, 0x4A98u}) g.Write<u32>(context + at, k0);
  Zero32(g, context + 0x4AA0, 4);
  Zero32(g, context + 0x4AB0, 1);
  Zero32(g, context + 0x4AC0, 32);
  Zero32(g, context + 0x4B40, 1);
  Zero32(g, context + offsetof(RenderContext, screen_vector), 8);
  g.Write<u8>(context + 0x4B70, 0);
  Zero32(g, context + 0x4B80, 8);  // the vector at +0x4B80 and the four words after it
  g.Write<s32>(context + 0x4BA0, -1);
  g.Write<s32>(context + 0x4BA4, -1);
  g.Write<u32>(context + 0x4BA8, 2);
  Zero32(g, context + 0x4BAC, 1);
  // The seven options set from here on are defaults; a caller that wants other values must write
  // them after set-up, as PresentClearedFrames does.
  g.Write<u32>(context + offsetof(RenderContext, option_o1), g.Call(guest::platform::routine::GetSortedGlobalList));
  g.Write<u32>(context + offsetof(RenderContext, option_o2), 0xFFFC9FFF);
  g.Write<u32>(context + offsetof(RenderContext, option_o3), 0);
  // Clears bytewise from option_o4 up to option_o5, so any bytes lying between the two fields
  // become zero as well.
  for (u32 at = offsetof(RenderContext, option_o4); at < offsetof(RenderContext, option_o5); ++at) g.Write<u8>(context + at, 0);
  g.Write<u8>(context + offsetof(RenderContext, option_o5), 1);
  g.Write<u8>(context + offsetof(RenderContext, option_o6), 0);
  g.Write<u32>(context + offsetof(RenderContext, option_o7), 0);
}
GUEST_FUNCTION(0x820EB5E0, FrameViewSetup);

// Frees the two buffers the context owns but not the context itself. A zero pointer is skipped and
// each freed pointer is zeroed, so a second call frees nothing.
void FrameViewReleaseBuffers(Guest& g, u32 context) {
  if (const u32 a = g.Read<u32>(context + offsetof(RenderContext, buffer_a)); a != 0) {
    g.Call(guest::core::routine::FreeToOwningHeap, a);
    g.Write<u32>(context + offsetof(RenderContext, buffer_a), 0);
  }
  if (const u32 b = g.Read<u32>(context + offsetof(RenderContext, buffer_b)); b != 0) {
    // The stored pointer lies 16 bytes into its allocation, so the block's start is what must be
    // handed to the free.
    g.Call(guest::objects::routine::ObjectFree, b - 16);
    g.Write<u32>(context + offsetof(RenderContext, buffer_b), 0);
  }
}
GUEST_FUNCTION(0x820EB950, FrameViewReleaseBuffers);

// Two frames cleared to colour 0, one through each front buffer.
void PresentClearedFrames(Guest& g) {
  // The whole context lives in this guest stack frame, so its buffers have to be released before
  // the function returns.
  GuestFrame frame(g, sizeof(RenderContext));
  const u32 context = frame.Locals();
  g.Call(guest::render::routine::FrameViewSetup, context);
  // The title's settings replace the defaults of set-up; written before the set-up call, they
  // would be overwritten by it.
  g.Write<u32>(context + offsetof(RenderContext, option_o1), g.Read<u32>(guest::core::title::kViewSettingWordA));
  g.Write<u32>(context + offsetof(RenderContext, option_o2), g.Read<u32>(guest::core::title::kViewSettingWordB));
  g.Write<u32>(context + offsetof(RenderContext, option_o3), g.Read<u32>(guest::core::title::kViewSettingWordC));
  g.Write<u8>(context + offsetof(RenderContext, option_o4), g.Read<u8>(guest::core::title::kViewSettingByteA));
  g.Write<u8>(context + offsetof(RenderContext, option_o5), g.Read<u8>(guest::core::title::kViewSettingByteB));
  g.Write<u8>(context + offsetof(RenderContext, option_o6), g.Read<u8>(guest::core::title::kViewSettingByteC));
  g.Write<u32>(context + offsetof(RenderContext, option_o7), g.Read<u32>(guest::core::title::kViewSettingWordD));
  const float depth = g.Read<float>(guest::core::title::kFloatOne);
  for (int i = 0; i < 2; ++i) {
    // A zero answer skips the clear, the frame set-up and the frame end together. The pass still
    // counts, so fewer than two frames may be presented, and the release below runs regardless.
    if (g.Call(guest::platform::routine::ResetDefaults, context) == 0) continue;
    g.Call(guest::platform::routine::ClearRenderTargets, context, u8{1}, u8{0}, u8{0}, 0u, depth, u8{0}, 0u);
    g.Call(guest::platform::routine::GpuFrameSetupB, context);
    g.Call(guest::platform::routine::FrameEnd);
  }
  g.Call(guest::render::routine::FrameViewReleaseBuffers, context);
}
GUEST_FUNCTION(0x820F3790, PresentClearedFrames);

}  // namespace corvale::guest::render

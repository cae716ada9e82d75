// Frames the graphics library draws over the attached title graphics, shared
// by the runs on the null driver and on the GPU plug-ins: the library's own
// frame (device, surfaces, front buffer, a colour clear, the front-buffer
// resolve and the swap), a triangle drawn from constants, and a textured mesh
// drawn from a vertex buffer, an index buffer and a texture.
#pragma once

#include <array>
#include <bit>
#include <functional>
#include <vector>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/console/texture_library.h"
#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest::library_frames {

namespace gfx = console::gfx;
using qel::gpu::testing::UcodeText;

inline constexpr u32 kWidth = 1280, kHeight = 720;

inline u32 Physical(testing::GuestEnvironment& env, u32 size) {
  return env.g().Call(console::routine::PhysicalAlloc, size, 0xFFFFFFFFu, 4096u, 0x404u);
}

inline constexpr u32 kFrontBufferFormat = 0x28280106;

// The device as the title creates it: a back buffer of kWidth x kHeight, ring
// A of `ring_size` bytes, and its surfaces (depth, then colour 0); 0 when the
// library makes none.
inline u32 CreateLibraryDevice(testing::GuestEnvironment& env, u32 ring_size) {
  Guest& g = env.g();
  const u32 parameters = env.Alloc(gfx::kDeviceParametersSize);
  g.Write<u32>(parameters, kWidth);
  g.Write<u32>(parameters + 4, kHeight);
  g.Write<u32>(parameters + 0x4C, ring_size);
  g.Write<u32>(parameters + 0x50, Physical(env, ring_size));
  const u32 out = env.Alloc(4);
  if (g.Call(console::routine::GfxCreateDevice, 0u, 1u, 0u, 1u, parameters, out) != 0) return 0;
  const u32 device = g.Read<u32>(out);
  const u32 colour = env.Alloc(sizeof(gfx::SurfaceHeader)), depth = env.Alloc(sizeof(gfx::SurfaceHeader));
  for (u32 header : {colour, depth}) {
    g.Write<u32>(header + offsetof(gfx::SurfaceHeader, width), kWidth);
    g.Write<u32>(header + offsetof(gfx::SurfaceHeader, height), kHeight);
  }
  const u32 list = env.Alloc(20);
  g.Write<u32>(list, depth);
  g.Write<u32>(list + 4, colour);
  g.Call(console::routine::GfxSetSurfaces, device, list, 0u);
  return device;
}

// A front buffer texture of kWidth x kHeight.
inline u32 FrontBufferTexture(testing::GuestEnvironment& env) {
  Guest& g = env.g();
  const u32 header = env.Alloc(gfx::kTextureHeaderSize);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, kind), gfx::kTexture2DKind);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, width), kWidth);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, height), kHeight);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, format), kFrontBufferFormat);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, data), Physical(env, kWidth * kHeight * 4));
  return header;
}

// The graphics library's own frame: a device with its ring, surfaces and a
// front buffer as the title makes them, a colour clear, `draw`, the
// front-buffer resolve and the swap.
inline void PresentLibraryFrame(testing::GuestEnvironment& env, u32 clear_colour,
                                const std::function<void(u32 device)>& draw = {}) {
  Guest& g = env.g();
  const u32 device = CreateLibraryDevice(env, 0x20000);
  if (device == 0) return;
  const u32 front = FrontBufferTexture(env);
  console::GfxClear(g, device, 0, 0, 0x0F, clear_colour, 0.0f, 0, 0);
  if (draw) draw(device);
  env.ctx().f[1] = 0.0;
  g.Call(console::routine::GfxResolve, device, 0u, 0u, front, 0u, 0u, 0u, 0u);
  g.Call(console::routine::GfxSwap, device, front, 0u);
}

// A shader object as the title's loader makes it (the sizes, the object,
// then its code) over the words in guest order.
inline u32 ShaderObject(testing::GuestEnvironment& env, bool pixel, const std::vector<uint32_t>& words) {
  Guest& g = env.g();
  const u32 code = env.Alloc(4 * static_cast<u32>(words.size()), 32), info = env.Alloc(16), object = env.Alloc(16);
  for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(code + 4 * i, words[i]);
  g.Write<u32>(info + 12, 4 * static_cast<u32>(words.size()));
  (pixel ? console::GfxCreatePixelShader : console::GfxCreateVertexShader)(g, object, 16, info);
  (pixel ? console::GfxSetPixelShaderCode : console::GfxSetVertexShaderCode)(g, object, code);
  return object;
}

// A triangle drawn through the library: the vertex index i gives the clip
// position c1 + i c0 + i^2 c2: (-1, 1), (1, 1), (-1, -1), the surface's
// top-left half, in the pixel shader's constant colour. False when a shader
// does not assemble.
inline bool DrawLibraryTriangle(testing::GuestEnvironment& env, u32 device, const std::array<float, 4>& colour) {
  Guest& g = env.g();
  auto vertex = qel::gpu::testing::AssembleUcode(
      UcodeText()
          .Cf("      alloc position")
          .Cf("      exece", {UcodeText::Line("mul r1, r0.xxxx, r0.xxxx"), UcodeText::Line("mad r2, r0.xxxx, c0, c1"),
                              UcodeText::Line("mad oPos, r1, c2, r2")})
          .Build(),
      qel::xenos::ShaderType::kVertex);
  auto pixel = qel::gpu::testing::AssembleUcode(UcodeText().Cf("      exece", {UcodeText::Line("max oC0, c0, c0")}).Build(),
                                                qel::xenos::ShaderType::kPixel);
  if (!vertex || !pixel) return false;
  console::GfxSetVertexShader(g, device, ShaderObject(env, false, *vertex));
  console::GfxSetPixelShader(g, device, ShaderObject(env, true, *pixel));
  const u32 constants = env.Alloc(64);
  for (u32 i = 0; const float v : {4.0f, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f, -2.0f, -1.0f, 0.0f, 0.0f}) {
    g.Write<u32>(constants + 4 * i++, std::bit_cast<u32>(v));
  }
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(constants + 48 + 4 * i, std::bit_cast<u32>(colour[i]));
  console::GfxSetVertexShaderConstants(g, device, 0, constants, 3, 0);
  console::GfxSetPixelShaderConstants(g, device, 0, constants + 48, 1, 0);
  console::GfxSetRenderState(g, device, gfx::RenderState::kColorWriteEnable, 15);
  console::GfxDrawVertices(g, device, 4, 0, 3);
  return true;
}

// The textured mesh: a square of four vertices and two indexed triangles
// over the middle of the surface (clip -0.5 to 0.5 on both axes, a quarter of
// the surface), each vertex a position and a texture coordinate, sampling a
// 2 x 2 texture point-wise, so that each quarter of the square shows one
// texel.
namespace mesh {

inline constexpr u32 kVertexBytes = 32;  // x y z w, u v, two unused words
inline constexpr u32 kVertexCount = 4;
inline constexpr std::array<u16, 6> kIndices{0, 1, 2, 2, 1, 3};
inline constexpr u32 kTriangles = 2;
inline constexpr u32 kTriangleList = 4;
// 0xRRGGBB as the window shows them: the texels of rows 0 and 1, left
// first; texture row 0 is the square's top.
inline constexpr std::array<u32, 4> kTexels{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// The texture's format word: 8:8:8:8, each word swapped 8-in-32, linear;
// rows are 32 texels apart.
inline constexpr u32 kTextureFormat = 0x86;
inline constexpr u32 kTexturePitchTexels = 32;

inline std::vector<uint32_t> VertexUcode() {
  auto words = qel::gpu::testing::AssembleUcode(
      UcodeText()
          .Cf("      exec", {UcodeText::Line("vfetch_full r1, r0.x, vf95, DataFormat=FMT_32_32_32_32_FLOAT, Stride=8"),
                             UcodeText::Line("vfetch_full r2, r0.x, vf95, Offset=4, DataFormat=FMT_32_32_FLOAT, Stride=8")})
          .Cf("      alloc position")
          .Cf("      exec", {UcodeText::Line("max oPos, r1, r1")})
          .Cf("      alloc interpolators")
          .Cf("      exece", {UcodeText::Line("max o0, r2, r2")})
          .Build(),
      qel::xenos::ShaderType::kVertex);
  return words ? *words : std::vector<uint32_t>{};
}

inline std::vector<uint32_t> PixelUcode() {
  auto words = qel::gpu::testing::AssembleUcode(
      UcodeText()
          .Cf("      exec", {UcodeText::Line("tfetch2D r1, r0.xy, tf1, MagFilter=point, MinFilter=point, MipFilter=point")})
          .Cf("      exece", {UcodeText::Line("max oC0, r1, r1")})
          .Build(),
      qel::xenos::ShaderType::kPixel);
  return words ? *words : std::vector<uint32_t>{};
}

// Where the mesh's data lies in guest memory.
struct Placed {
  u32 vertex_data = 0, index_data = 0, texels = 0;
};

// The mesh's stream and texture slot. Stream 95 is vertex fetch constant 0
// ("vf95" to the assembler): lavapipe (Mesa 22.3) crashes its queue thread
// on a vertex shader that fetches through constant 1 or higher (see the
// Vulkan back end's draw tests). Constants 0-2 share fetch slot 0 with
// texture 0, so the texture takes slot 1.
inline constexpr u32 kStream = 95;
inline constexpr u32 kTextureSlot = 1;

// Draws the mesh; nothing when a shader does not assemble.
inline Placed Draw(testing::GuestEnvironment& env, u32 device) {
  Guest& g = env.g();
  const std::vector<uint32_t> vertex = VertexUcode(), pixel = PixelUcode();
  if (vertex.empty() || pixel.empty()) return {};
  Placed placed{Physical(env, 4096), Physical(env, 4096), Physical(env, 4096)};

  constexpr std::array<std::array<float, 4>, kVertexCount> kCorners{
      {{-0.5f, 0.5f, 0.0f, 0.0f}, {0.5f, 0.5f, 1.0f, 0.0f}, {-0.5f, -0.5f, 0.0f, 1.0f}, {0.5f, -0.5f, 1.0f, 1.0f}}};
  for (u32 v = 0; v < kVertexCount; ++v) {
    const auto& [x, y, s, t] = kCorners[v];
    const u32 at = placed.vertex_data + kVertexBytes * v;
    for (u32 i = 0; const float f : {x, y, 0.0f, 1.0f, s, t, 0.0f, 0.0f}) g.Write<u32>(at + 4 * i++, std::bit_cast<u32>(f));
  }
  for (u32 i = 0; i < kIndices.size(); ++i) g.Write<u16>(placed.index_data + 2 * i, kIndices[i]);
  for (u32 i = 0; i < kTexels.size(); ++i) {
    const u32 rgb = kTexels[i];
    const u32 texel = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16);  // A B G R from the top
    g.Write<u32>(placed.texels + 4 * (kTexturePitchTexels * (i / 2) + i % 2), texel);
  }

  const u32 vertices = env.Alloc(gfx::kBufferHeaderSize), indices = env.Alloc(gfx::kBufferHeaderSize);
  console::GfxInitVertexBuffer(g, kVertexBytes * kVertexCount, 0, 0, 0, vertices);
  console::GfxAttachTextureData(g, vertices, placed.vertex_data);
  console::GfxInitIndexBuffer(g, 2 * static_cast<u32>(kIndices.size()), 0, 1, 0, 0, indices);
  console::GfxAttachTextureData(g, indices, placed.index_data);
  const u32 texture = env.Alloc(gfx::kTextureHeaderSize);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, kind), gfx::kTexture2DKind);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, width), 2);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, height), 2);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, levels), 1);
  g.Write<u32>(texture + offsetof(gfx::TextureHeader, format), kTextureFormat);
  console::GfxAttachTextureData(g, texture, placed.texels);

  console::GfxSetVertexShader(g, device, ShaderObject(env, false, vertex));
  console::GfxSetPixelShader(g, device, ShaderObject(env, true, pixel));
  console::GfxSetStreamSource(g, device, kStream, vertices, 0, kVertexBytes, u64{1} << 31);
  console::GfxSetIndices(g, device, indices);
  console::GfxSetTexture(g, device, kTextureSlot, texture, u64{1} << (31 - kTextureSlot));
  console::GfxSetRenderState(g, device, gfx::RenderState::kCullMode, 0);
  console::GfxSetRenderState(g, device, gfx::RenderState::kColorWriteEnable, 15);
  g.Call(console::routine::GfxDrawIndexed, device, kTriangleList, 0u, 0u, 3 * kTriangles);
  return placed;
}

}  // namespace mesh

}  // namespace corvale::guest::library_frames

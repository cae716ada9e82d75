/*
 * Logs graphics library calls by name and arguments through gfx::RecordCall, then writes the
 * sizes, headers and shader records their callers read back from guest memory. No state is held
 * here: what one call leaves for the next lives in guest structures at the addresses passed in. A
 * texture header is filled by a create call and read later for its description. For shaders, the
 * size query fills an info block, creation copies the code size from it, and setting the code
 * comes last because it checks the kind that creation stored.
 */
#include "guest/console/texture_library.h"

#include <algorithm>

namespace corvale::guest::console {

namespace {
// Rounds up to a multiple of 4096, so 1 gives 4096 and 4096 stays. The cap is the largest such
// multiple a u32 holds, so the cast cannot wrap a huge size to a small one.
u32 RoundUp4096(u64 size) { return static_cast<u32>(std::min<u64>((size + 4095) & ~u64{4095}, 0xFFFFF000u)); }

// Only the low six bits select the size: format 85 is 64 + 21, so it counts as code 21 and takes 8
// bytes.
u32 TexelBytes(u32 format) {
  const u32 code = format & 63;
  return code == 21 || code == 32 || code == 37 ? 8 : 4;
}

// Finds the first level whose longer edge has shrunk to gfx::kTailEdge or less. A result equal to
// levels means that none has.
u32 TailLevel(u32 edge, u32 levels) {
  // A u32 shifted by 32 or more is undefined, hence the second bound.
  for (u32 level = 0; level < levels && level < 32; ++level) {
    if ((edge >> level) <= gfx::kTailEdge) return level;
  }
  return levels;
}

void WriteTextureHeader(Guest& g, u32 header, u32 kind, u32 width, u32 height, u32 levels, u32 format) {
  // Clearing comes first, so header words not set below read as zero.
  for (u32 i = 0; i < gfx::kTextureHeaderSize; i += 4) g.Write<u32>(header + i, 0);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, kind), kind);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, width), width);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, height), height);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, levels), levels);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, format), format);
  g.Write<u32>(header + offsetof(gfx::TextureHeader, tail), TailLevel(std::max(width, height), levels));
}
}  // namespace

u32 TextureDataSize(u32 width, u32 height, u32 levels, u32 format, u32 faces) {
  u64 total = 0;
  // A level count of 0 is sized as one level.
  for (u32 level = 0; level < std::max(levels, 1u) && level < 32; ++level) {
    const u64 w = std::max(width >> level, 1u);
    const u64 h = std::max(height >> level, 1u);
    // Each level is padded separately before the faces multiply the sum. At 4 bytes a texel, 64x64
    // with two levels is 16384 + 4096 = 20480, and six faces take 122880.
    total += RoundUp4096(w * h * TexelBytes(format));
  }
  return RoundUp4096(total * faces);
}

void GfxCreateTextureHeader(Guest& g, u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 a, u32 b,
                            u32 c, u32 d, u32 header, u32 size_out, u32 e) {
  gfx::RecordCall("GfxCreateTextureHeader", {width, height, levels, usage, format, a, b, c, d, header, size_out, e});
  if (header != 0) WriteTextureHeader(g, header, gfx::kTexture2DKind, width, height, levels, format);
  if (size_out != 0) g.Write<u32>(size_out, TextureDataSize(width, height, levels, format, 1));
}

void GfxCreateCubeTextureHeader(Guest& g, u32 edge, u32 levels, u32 usage, u32 format, u32 a, u32 b, u32 c,
                                u32 header, u32 size_out, u32 mip_size_out) {
  gfx::RecordCall("GfxCreateCubeTextureHeader", {edge, levels, usage, format, a, b, c, header, size_out, mip_size_out});
  if (header != 0) WriteTextureHeader(g, header, gfx::kCubeTextureKind, edge, edge, levels, format);
  // The top level of all six faces is sized apart from the smaller levels, which start at half the
  // edge and are reported through mip_size_out, or 0 when there are none.
  const u32 top = TextureDataSize(edge, edge, 1, format, 6);
  if (size_out != 0) g.Write<u32>(size_out, top);
  if (mip_size_out != 0) {
    g.Write<u32>(mip_size_out, levels > 1 ? TextureDataSize(edge >> 1, edge >> 1, levels - 1, format, 6) : 0);
  }
}

void GfxGetTextureDesc(Guest& g, u32 header, u32 level, u32 description) {
  gfx::RecordCall("GfxGetTextureDesc", {header, level, description});
  for (u32 i = 0; i < gfx::kDescriptionSize; i += 4) g.Write<u32>(description + i, 0);
  // The shift is capped at 31 to stay defined for any level passed in.
  g.Write<u32>(description, g.Read<u32>(header + offsetof(gfx::TextureHeader, width)) >> std::min(level, 31u));
  g.Write<u32>(description + 4, g.Read<u32>(header + offsetof(gfx::TextureHeader, height)) >> std::min(level, 31u));
  g.Write<u32>(description + offsetof(gfx::TextureDescription, tail), g.Read<u32>(header + offsetof(gfx::TextureHeader, tail)));
}

u32 GfxGetMipTailOffset(Guest&, u32 width, u32 height, u32 depth, u32 level, u32 a, u32 b, u32 c) {
  gfx::RecordCall("GfxGetMipTailOffset", {width, height, depth, level, a, b, c});
  // Only width and level count: width 256 at level 2 gives 128 * 64 = 8192.
  return 128 * (width >> std::min(level, 31u));
}

u32 GfxGetLevelOffset(Guest&, u32 header, u32 face, u32 level) {
  gfx::RecordCall("GfxGetLevelOffset", {header, face, level});
  // Face 2, level 3 gives 0x23000; levels 0 to 15 stay within their face's 0x10000 stride.
  return face * 0x10000 + level * 0x1000;
}

// Records the values behind point and rect instead of their addresses, so the log keeps what they
// held at the time of the call.
void GfxTileRect(Guest& g, u32 destination, u32 width, u32 height, u32 point, u32 source, u32 pitch, u32 rect,
                 u32 bytes) {
  gfx::RecordCall("GfxTileRect", {destination, width, height, g.Read<u32>(point), g.Read<u32>(point + 4), source,
                                  pitch, g.Read<u32>(rect), g.Read<u32>(rect + 4), g.Read<u32>(rect + 8),
                                  g.Read<u32>(rect + 12), bytes});
}

void GfxGetShaderSizes(Guest& g, u32 microcode, u32 info) {
  gfx::RecordCall("GfxGetShaderSizes", {microcode, info});
  g.Write<u32>(info, 0);
  g.Write<u32>(info + 4, g.Read<u32>(microcode + offsetof(gfx::MicrocodeHeader, object_size)));
  // Stored as an absolute guest address, the header's own address plus its code offset.
  g.Write<u32>(info + 8, microcode + g.Read<u32>(microcode + offsetof(gfx::MicrocodeHeader, code_offset)));
  // CreateShader reads this word back at info + 12.
  g.Write<u32>(info + 12, g.Read<u32>(microcode + offsetof(gfx::MicrocodeHeader, code_size)));
}

namespace {
// The shader object keeps its kind and the code size from the shader sizes;
// an object smaller than the record is left alone (its shader never draws).
void CreateShader(Guest& g, const char* name, u32 kind, u32 object, u32 size, u32 info) {
  gfx::RecordCall(name, {object, size, info});
  if (object == 0 || size < sizeof(gfx::ShaderObject)) {
    gfx::NotWritten(name, "a shader object smaller than the library's record");
    return;
  }
  g.Write<u32>(object + offsetof(gfx::ShaderObject, kind), kind);
  // Without an info block the code size is stored as 0.
  g.Write<u32>(object + offsetof(gfx::ShaderObject, code_size), info != 0 ? g.Read<u32>(info + 12) : 0);
  g.Write<u32>(object + offsetof(gfx::ShaderObject, code), 0);
}
void SetShaderCode(Guest& g, const char* name, u32 kind, u32 object, u32 code) {
  gfx::RecordCall(name, {object, code});
  // A kind mismatch leaves the object unchanged, though the call is still recorded.
  if (object != 0 && g.Read<u32>(object + offsetof(gfx::ShaderObject, kind)) == kind) {
    g.Write<u32>(object + offsetof(gfx::ShaderObject, code), code);
  }
}
}  // namespace

void GfxCreateVertexShader(Guest& g, u32 object, u32 size, u32 info) {
  CreateShader(g, "GfxCreateVertexShader", gfx::kVertexShaderKind, object, size, info);
}
void GfxCreatePixelShader(Guest& g, u32 object, u32 size, u32 info) {
  CreateShader(g, "GfxCreatePixelShader", gfx::kPixelShaderKind, object, size, info);
}
void GfxSetVertexShaderCode(Guest& g, u32 object, u32 code) {
  SetShaderCode(g, "GfxSetVertexShaderCode", gfx::kVertexShaderKind, object, code);
}
void GfxSetPixelShaderCode(Guest& g, u32 object, u32 code) {
  SetShaderCode(g, "GfxSetPixelShaderCode", gfx::kPixelShaderKind, object, code);
}

void GfxSetTextureFlagged(Guest&, u32 device, u32 slot, u32 texture, u64 dirty, u32 flag) {
  // Recorded as GfxSetTexture, with the 64-bit mask split into two words, high half first.
  gfx::RecordCall("GfxSetTexture",
                  {device, slot, texture, static_cast<u32>(dirty >> 32), static_cast<u32>(dirty), flag});
}

}  // namespace corvale::guest::console

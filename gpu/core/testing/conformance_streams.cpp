#include "gpu/core/testing/conformance_streams.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <fmt/format.h>

#include "gpu/core/draw_registers.h"
#include "gpu/core/formats.h"
#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/ucode_text.h"

namespace qel::gpu::testing {
namespace {

namespace reg = xenos::reg;
using xenos::TextureFormat;
using Color = std::array<float, 4>;

// Guest memory the cases use besides the layout's.
constexpr uint32_t kRectangle = 0x00001000;  // the copy rectangle's three vertices
constexpr uint32_t kScratch = 0x00080000;    // destination of the copies that only clear
constexpr uint32_t kTexture = 0x00200000;    // 64 KiB of texels
constexpr uint32_t kResults = 0x00400000;    // destinations, one after another
constexpr uint32_t kPictureWidth = 64, kPictureHeight = 32;
constexpr uint32_t kSurfacePitch = 128;
constexpr uint32_t kDepthBase = 1024;  // in EDRAM tiles

uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }

// The shaders, host-order words.
struct Shaders {
  // Vertex index i at (128i - 64i^2, 16i^2 - 16i) in pixels (the triangle
  // (0, 0), (64, 0), (0, 32); a rectangle list of it covers 64 x 32) at
  // depth c1.z; the textured one passes the position times c3 as
  // interpolator 0.
  std::vector<uint32_t> vertex, textured_vertex;
  // The colour of c0; the texel of fetch constant 1 at interpolator 0.
  std::vector<uint32_t> pixel, textured_pixel;
  // Exports c0 as one element of the stream constant c1; no position.
  std::vector<uint32_t> exporting_vertex;
};

bool Assemble(const std::string& text, xenos::ShaderType type, std::vector<uint32_t>& out, std::string& error) {
  auto words = AssembleUcode(text, type);
  if (!words) {
    error = fmt::format("{}: {}", words.error().message, text);
    return false;
  }
  out = std::move(*words);
  return true;
}

bool AssembleShaders(Shaders& s, std::string& error) {
  using L = UcodeText;
  const auto position = [] {
    return std::vector<std::string>{L::Line("mul r1, r0.xxxx, r0.xxxx"), L::Line("mad r2, r0.xxxx, c0, c1"),
                                    L::Line("mad r3, r1, c2, r2")};
  };
  return Assemble(UcodeText()
                      .Cf("      exec", position())
                      .Cf("      alloc position")
                      .Cf("      exece", {L::Line("max oPos, r3, r3")})
                      .Build(),
                  xenos::ShaderType::kVertex, s.vertex, error) &&
         Assemble(UcodeText()
                      .Cf("      exec", position())
                      .Cf("      alloc position")
                      .Cf("      exec", {L::Line("max oPos, r3, r3")})
                      .Cf("      alloc interpolators")
                      .Cf("      exece", {L::Line("mul o0, r3, c3")})
                      .Build(),
                  xenos::ShaderType::kVertex, s.textured_vertex, error) &&
         Assemble(UcodeText().Cf("      exece", {L::Line("max oC0, c0, c0")}).Build(), xenos::ShaderType::kPixel,
                  s.pixel, error) &&
         Assemble(UcodeText()
                      .Cf("      exec", {L::Line("tfetch2D r1, r0.xy, tf1, MagFilter=point, MinFilter=point, "
                                                "MipFilter=point")})
                      .Cf("      exece", {L::Line("max oC0, r1, r1")})
                      .Build(),
                  xenos::ShaderType::kPixel, s.textured_pixel, error) &&
         Assemble(UcodeText()
                      .Cf("      alloc export = 1")
                      .Cf("      exec", {L::Line("mad eA, r0.xxxx, c2, c1"), L::Line("max eM0, c0, c0")})
                      .Cf("      alloc position")
                      .Cf("      exece", {L::Line("max oPos, c0, c0")})
                      .Build(),
                  xenos::ShaderType::kVertex, s.exporting_vertex, error);
}

// The bytes of a tiled 2D destination of `format`, 64 x 32.
uint32_t DestinationBytes(TextureFormat format) {
  return kPictureWidth * kPictureHeight * GetTextureFormatInfo(format).bits_per_texel / 8;
}

// What one resolve does.
struct Copy {
  uint32_t source = 0;  // 0 colour target 0, 4 depth
  uint32_t sample = 0;  // 0-3 one sample, 4 samples 0 and 1, 6 all four
  TextureFormat format = TextureFormat::k_8_8_8_8;
  uint32_t endian = 0;
  int32_t bias = 0;
  bool swap = false;
  bool clear = false;  // colour and depth after the copy
};

// Builds one case: packets into a scratch buffer, data and results beside.
class CaseBuilder {
 public:
  CaseBuilder(std::string name, const Shaders& shaders)
      : shaders_(shaders), scratch_(1u << 18), pm4_(scratch_.data(), 0) {
    case_.name = std::move(name);
    // The copy rectangle, big-endian floats.
    const float corners[6] = {0, 0, float(kPictureWidth), 0, 0, float(kPictureHeight)};
    GuestData rectangle{kRectangle, std::vector<uint8_t>(sizeof(corners))};
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t be = std::byteswap(F(corners[i]));
      std::memcpy(rectangle.bytes.data() + 4 * i, &be, 4);
    }
    case_.data.push_back(std::move(rectangle));
    pm4_.Type0(reg::PA_SC_WINDOW_SCISSOR_BR, {8191 | (8191u << 16)})
        .Type0(reg::PA_SC_SCREEN_SCISSOR_BR, {8191 | (8191u << 16)})
        .Type0(reg::PA_SU_VTX_CNTL, {1})
        .Type0(reg::RB_MODECONTROL, {4})
        .Type0(reg::RB_COLOR_MASK, {0xF})
        .Type0(reg::RB_DEPTHCONTROL, {0})
        .Type0(reg::RB_STENCILREFMASK, {0xFFFF00})
        .Type0(reg::RB_BLENDCONTROL0, {1 | (1u << 16)})
        .Type0(reg::PA_CL_VTE_CNTL, {0})
        .Type0(reg::PA_CL_CLIP_CNTL, {1u << 16})
        .Type0(reg::PA_SU_SC_MODE_CNTL, {0})
        .Type0(draw_reg::VGT_MAX_VTX_INDX, {0xFFFFFF, 0, 0});
  }

  Pm4Builder& pm4() { return pm4_; }

  // Colour target 0 of `format` at tile 0, depth of `depth_format` at
  // kDepthBase, `msaa_log2` samples.
  CaseBuilder& Surface(uint32_t format, uint32_t msaa_log2 = 0, uint32_t depth_format = 0) {
    pm4_.Type0(reg::RB_SURFACE_INFO, {kSurfacePitch | msaa_log2 << 16})
        .Type0(reg::RB_COLOR_INFO, {format << 16})
        .Type0(reg::RB_DEPTH_INFO, {depth_format << 16 | kDepthBase});
    return *this;
  }
  // Clears colour (both halves of a 64-bit value to `color`) and depth with a
  // copy into the scratch area.
  CaseBuilder& Clear(uint32_t color, uint32_t depth = 0xFFFFFF00) {
    pm4_.Type0(reg::RB_COLOR_CLEAR, {color}).Type0(reg::RB_COLOR_CLEAR_LO, {color}).Type0(reg::RB_DEPTH_CLEAR, {depth});
    return Resolve(Copy{.clear = true}, kScratch);
  }
  // A draw of the triangle (primitive 4) or the rectangle (8) in `color` at
  // `depth`, with `writes` (register, value) before it.
  CaseBuilder& Draw(const Color& color, uint32_t primitive = 4, float depth = 0,
                    std::initializer_list<std::pair<uint32_t, uint32_t>> writes = {}) {
    Load(0, shaders_.vertex);
    Load(1, shaders_.pixel);
    VertexConstants(depth);
    pm4_.Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {F(color[0]), F(color[1]), F(color[2]), F(color[3])});
    for (const auto& [index, value] : writes) pm4_.Type0(index, {value});
    pm4_.Type3(xenos::pm4::DRAW_INDX_2, {primitive | (2u << 6) | (3u << 16)});
    return *this;
  }
  // The triangle sampling fetch constant 1: a 32 x 32 2D texture of `format`
  // at kTexture; `signs` the four 2-bit sign fields.
  CaseBuilder& DrawTextured(TextureFormat format, bool tiled, uint32_t signs) {
    Load(0, shaders_.textured_vertex);
    Load(1, shaders_.textured_pixel);
    VertexConstants(0);
    pm4_.Type0(reg::SHADER_CONSTANT_000_X + 12, {F(1.0f / kPictureWidth), F(1.0f / kPictureHeight), 0, 0})
        .Type0(reg::SHADER_CONSTANT_FETCH_00_0 + 6,
               {2u | signs << 2 | 2u * 0x49u << 10 | 1u << 22 | uint32_t(tiled) << 31,
                uint32_t(format) | (kTexture >> 12) << 12, 31u | 31u << 13, 0x688u << 1, 0,
                uint32_t(xenos::DataDimension::k2DOrStacked) << 9})
        .Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)});
    return *this;
  }
  // The exporting vertex shader writing `values` as one element of `format`
  // at `address`, in a draw that rasterizes nothing.
  CaseBuilder& Export(const std::array<uint32_t, 4>& values, TextureFormat format, uint32_t address) {
    Load(0, shaders_.exporting_vertex);
    Load(1, shaders_.pixel);
    pm4_.Type0(reg::RB_SURFACE_INFO, {0})
        .Type0(reg::SHADER_CONSTANT_000_X,
               {values[0], values[1], values[2], values[3], 0x40000000u | (address / 4), 0x4B000000u,
                0x4B000000u | uint32_t(format) << 8, 0x4B000001u, 0, 0, 0, 0})
        .Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)})
        .Type0(reg::RB_SURFACE_INFO, {kSurfacePitch});
    return *this;
  }
  // The resolve of the picture into `address` (a tiled 64 x 32 texture).
  CaseBuilder& Resolve(const Copy& c, uint32_t address) {
    pm4_.Type0(reg::SHADER_CONSTANT_FETCH_00_0, {kRectangle | 3, 0x18 | 2})
        .Type0(reg::RB_MODECONTROL, {6})
        .Type0(reg::RB_COPY_CONTROL, {c.source | c.sample << 4 | (c.clear ? 3u << 8 : 0u)})
        .Type0(reg::RB_COPY_DEST_PITCH, {kPictureWidth | kPictureHeight << 16})
        .Type0(reg::RB_COPY_DEST_BASE, {address})
        .Type0(reg::RB_COPY_DEST_INFO,
               {c.endian | uint32_t(c.format) << 7 | (uint32_t(c.bias) & 63) << 16 | uint32_t(c.swap) << 24})
        .Type3(xenos::pm4::DRAW_INDX_2, {8 | (2u << 6) | (3u << 16)})
        .Type0(reg::RB_MODECONTROL, {4});
    return *this;
  }
  // A resolve whose destination is a result named `name`.
  CaseBuilder& ResolveResult(std::string name, const Copy& c) {
    Resolve(c, Result(std::move(name), DestinationBytes(c.format)));
    return *this;
  }
  // A range of `length` bytes for the results, its address.
  uint32_t Result(std::string name, uint32_t length, bool written = true) {
    const uint32_t address = next_result_;
    next_result_ += (length + 0xFFF) & ~0xFFFu;
    case_.results.push_back({std::move(name), address, length, written});
    return address;
  }
  CaseBuilder& Data(uint32_t address, std::vector<uint8_t> bytes) {
    case_.data.push_back({address, std::move(bytes)});
    return *this;
  }
  CaseBuilder& Swap(uint32_t frontbuffer) {
    pm4_.Type0(reg::SHADER_CONSTANT_FETCH_00_0,
               {2u | (kPictureWidth / 32) << 22 | 1u << 31, 6u | (frontbuffer >> 12) << 12,
                (kPictureWidth - 1) | (kPictureHeight - 1) << 13, 0x688u << 1, 0u,
                uint32_t(xenos::DataDimension::k2DOrStacked) << 9})
        .Type3(xenos::pm4::XE_SWAP, {0, frontbuffer, kPictureWidth, kPictureHeight});
    ++case_.swaps;
    return *this;
  }

  ConformanceCase Take() {
    case_.stream.assign(scratch_.begin(), scratch_.begin() + size_t{pm4_.words()} * 4);
    return std::move(case_);
  }

 private:
  void Load(uint32_t type, const std::vector<uint32_t>& words) {
    pm4_.Word(Pm4Builder::Type3Header(xenos::pm4::IM_LOAD_IMMEDIATE, uint32_t(words.size()) + 2));
    pm4_.Word(type).Word(uint32_t(words.size()));
    for (uint32_t word : words) pm4_.Word(word);
  }
  void VertexConstants(float depth) {
    pm4_.Type0(reg::SHADER_CONSTANT_000_X, {F(128), F(-16), 0, 0, 0, 0, F(depth), F(1), F(-64), F(16), 0, 0});
  }

  const Shaders& shaders_;
  std::vector<uint8_t> scratch_;
  Pm4Builder pm4_;
  ConformanceCase case_;
  uint32_t next_result_ = kResults;
};

constexpr Color kMagenta = {0.8f, 0.2f, 0.6f, 0.5f}, kGreen = {0.1f, 0.7f, 0.3f, 0.25f};
constexpr uint32_t kClear = 0x3C003800;  // half 1.0 and 0.5; other meanings in other formats
constexpr uint32_t kTriangle = 4, kRectangleList = 8;
// Depth tested always and written; stencil always passing, replaced by the
// reference.
constexpr uint32_t kWriteDepthAndStencil = 0x1 | 0x2 | 0x4 | 7u << 4 | 7u << 8 | 2u << 14;

const char* ColorFormatName(uint32_t format) {
  return xenos::GetColorRenderTargetFormatName(xenos::ColorRenderTargetFormat(format));
}

// Each colour format with a colour it holds, resolved into the texture
// format of its size and kind.
ConformanceCase ColorFormats(const Shaders& s) {
  CaseBuilder b("colour formats", s);
  struct Row {
    uint32_t format;
    Color color;
    TextureFormat destination;
  };
  const Color unorm = {0.8f, 0.3f, 0.55f, 0.6f}, wide = {2.6f, -1.3f, 0.37f, 1.1f};
  const Color unsigned_float = {2.5f, 0.3f, 0.0625f, 0.6f}, fixed16 = {-20.0f, 5.5f, 0.25f, -0.5f};
  const Row rows[] = {
      {0, unorm, TextureFormat::k_8_8_8_8},
      {1, unorm, TextureFormat::k_8_8_8_8},
      {2, unorm, TextureFormat::k_2_10_10_10},
      {3, unsigned_float, TextureFormat::k_16_16_16_16_FLOAT},
      {4, fixed16, TextureFormat::k_16_16},
      {5, fixed16, TextureFormat::k_16_16_16_16},
      {6, wide, TextureFormat::k_16_16_FLOAT},
      {7, wide, TextureFormat::k_16_16_16_16_FLOAT},
      {10, unorm, TextureFormat::k_2_10_10_10},
      {12, unsigned_float, TextureFormat::k_16_16_16_16_FLOAT},
      {14, wide, TextureFormat::k_32_FLOAT},
      {15, wide, TextureFormat::k_32_32_FLOAT},
  };
  for (const Row& r : rows) {
    b.Surface(r.format).Clear(kClear).Draw(r.color);
    b.ResolveResult(ColorFormatName(r.format), Copy{.format = r.destination});
  }
  return b.Take();
}

// Both depth formats, single-sampled and at 4x: the triangle at 0.5
// replacing the stencil with 0x5A, then the rectangle at 0.75 where it is
// less or equal; depth resolved into its own format and into colour
// formats, and the colour.
ConformanceCase DepthFormats(const Shaders& s) {
  CaseBuilder b("depth formats", s);
  for (uint32_t row = 0; row < 4; ++row) {
    const uint32_t format = row & 1, msaa_log2 = row & 2;
    const std::string name = fmt::format(
        "{}{}", xenos::GetDepthRenderTargetFormatName(xenos::DepthRenderTargetFormat(format)), msaa_log2 ? " 4x" : "");
    b.Surface(0, msaa_log2, format).Clear(0xFF000000);
    b.Draw(kMagenta, kTriangle, 0.5f,
           {{reg::RB_STENCILREFMASK, 0xFFFF5A}, {reg::RB_DEPTHCONTROL, kWriteDepthAndStencil}});
    b.Draw(kGreen, kRectangleList, 0.75f, {{reg::RB_DEPTHCONTROL, 0x2 | 0x4 | 3u << 4}});
    b.pm4().Type0(reg::RB_DEPTHCONTROL, {0});
    b.ResolveResult(name + " depth",
                    Copy{.source = 4, .format = format ? TextureFormat::k_24_8_FLOAT : TextureFormat::k_24_8});
    b.ResolveResult(name + " depth into k_8_8_8_8", Copy{.source = 4, .sample = msaa_log2 ? 3u : 0u});
    b.ResolveResult(name + " depth into k_32_FLOAT", Copy{.source = 4, .format = TextureFormat::k_32_FLOAT});
    b.ResolveResult(name + " colour", Copy{});
  }
  return b.Take();
}

// The rectangle then the triangle at 2x and 4x: single samples and averages.
ConformanceCase Multisampling(const Shaders& s) {
  CaseBuilder b("multisampling", s);
  struct Row {
    const char* name;
    uint32_t format, msaa_log2, sample;
    TextureFormat destination;
  };
  const Row rows[] = {
      {"2x sample 0", 0, 1, 0, TextureFormat::k_8_8_8_8},
      {"2x sample 1", 0, 1, 1, TextureFormat::k_8_8_8_8},
      {"2x average", 0, 1, 4, TextureFormat::k_8_8_8_8},
      {"4x sample 3", 0, 2, 3, TextureFormat::k_8_8_8_8},
      {"4x average", 0, 2, 6, TextureFormat::k_8_8_8_8},
      {"4x k_16_16_16_16_FLOAT average", 7, 2, 6, TextureFormat::k_16_16_16_16_FLOAT},
      {"4x k_32_FLOAT sample 2", 14, 2, 2, TextureFormat::k_32_FLOAT},
  };
  for (const Row& r : rows) {
    b.Surface(r.format, r.msaa_log2).Clear(kClear).Draw(kMagenta, kRectangleList).Draw(kGreen);
    b.ResolveResult(r.name, Copy{.sample = r.sample, .format = r.destination});
  }
  return b.Take();
}

// The triangle blended over the rectangle.
ConformanceCase Blending(const Shaders& s) {
  CaseBuilder b("blending", s);
  // The blend constant, its alpha apart from every colour component.
  b.pm4().Type0(draw_reg::RB_BLEND_RED, {F(0.2f), F(0.4f), F(0.6f), F(0.75f)});
  // Colour source, operation, destination (bits 0-4, 5-7, 8-12); alpha the
  // same 16 bits higher.
  const auto blend = [](uint32_t source, uint32_t operation, uint32_t destination, uint32_t alpha) {
    return source | operation << 5 | destination << 8 | alpha << 16;
  };
  const uint32_t add_alpha = blend(1, 0, 1, 0) & 0xFFFF;
  struct Row {
    const char* name;
    uint32_t format, control;
  };
  const Row rows[] = {
      {"one + one", 0, blend(1, 0, 1, add_alpha)},
      {"source alpha over", 0, blend(6, 0, 7, blend(1, 0, 7, 0) & 0xFFFF)},
      {"destination colour reverse subtract", 0, blend(8, 4, 1, add_alpha)},
      {"minimum and maximum", 0, blend(1, 2, 1, blend(1, 3, 1, 0) & 0xFFFF)},
      {"one minus destination alpha, float target", 7, blend(11, 1, 5, add_alpha)},
      // Guest factors 12 and 13 take the constant's colour, 14 and 15 its
      // alpha, in the colour and the alpha components alike.
      {"constant alpha and one minus constant alpha", 0, blend(14, 0, 15, add_alpha)},
      {"constant colour and one minus constant colour", 0, blend(12, 0, 13, add_alpha)},
      {"constant colour, constant alpha for alpha", 0, blend(12, 0, 13, blend(14, 0, 15, 0) & 0xFFFF)},
      {"constant alpha, constant colour for alpha", 0, blend(14, 0, 15, blend(12, 0, 13, 0) & 0xFFFF)},
  };
  for (const Row& r : rows) {
    b.Surface(r.format).Clear(kClear).Draw(kMagenta, kRectangleList).Draw(kGreen, kTriangle, 0,
                                                                          {{reg::RB_BLENDCONTROL0, r.control}});
    b.pm4().Type0(reg::RB_BLENDCONTROL0, {1 | (1u << 16)});
    b.ResolveResult(r.name, Copy{.format = r.format ? TextureFormat::k_16_16_16_16_FLOAT : TextureFormat::k_8_8_8_8});
  }
  return b.Take();
}

// The triangle writing depth 0.25 and stencil 5, then the rectangle at 0.5
// with the row's test.
ConformanceCase DepthAndStencil(const Shaders& s) {
  CaseBuilder b("depth and stencil", s);
  const auto stencil = [](uint32_t function, uint32_t pass) { return 1u | function << 8 | pass << 14; };
  struct Row {
    const char* name;
    uint32_t reference, control, mode;
  };
  const Row rows[] = {
      {"depth less", 0, 0x2 | 1u << 4, 0},
      {"depth greater with writes", 0, 0x2 | 0x4 | 4u << 4, 0},
      {"stencil equal 5", 5, stencil(2, 0), 0},
      {"stencil not equal 5 with pass operation 4, depth always", 5, stencil(5, 4) | 0x2 | 7u << 4, 0},
      {"two-sided stencil, front always, back never", 5, stencil(7, 0) | 1u << 7 | 0u << 20, 0},
      {"two-sided stencil, front never, back always, clockwise front", 5, stencil(0, 0) | 1u << 7 | 7u << 20, 1u << 2},
  };
  for (const Row& r : rows) {
    b.Surface(0, 0, 0).Clear(kClear, 0xFFFFFF00);
    b.Draw(kMagenta, kTriangle, 0.25f,
           {{reg::RB_STENCILREFMASK, 0xFFFF05}, {reg::RB_DEPTHCONTROL, kWriteDepthAndStencil}});
    b.Draw(kGreen, kRectangleList, 0.5f,
           {{reg::RB_STENCILREFMASK, 0xFFFF00 | r.reference},
            {reg::PA_SU_SC_MODE_CNTL, r.mode},
            {reg::RB_DEPTHCONTROL, r.control}});
    b.pm4().Type0(reg::RB_DEPTHCONTROL, {0}).Type0(reg::PA_SU_SC_MODE_CNTL, {0});
    b.ResolveResult(std::string(r.name) + ", colour", Copy{});
    b.ResolveResult(std::string(r.name) + ", depth", Copy{.source = 4, .format = TextureFormat::k_24_8});
  }
  return b.Take();
}

// 64 KiB of texels whose bytes stay below 0x70: no float of 16 or 32 bits
// among them is infinite or NaN.
std::vector<uint8_t> Texels() {
  std::vector<uint8_t> bytes(64 * 1024);
  uint32_t state = 0x12345678;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t((state >> 24) % 0x70);
  }
  // Some 16-bit fields at their signed minimum, 0x8000, in both orders.
  for (size_t i = 0; i < bytes.size(); i += 64) {
    bytes[i] = 0x80;
    bytes[i + 1] = 0x00;
    bytes[i + 6] = 0x00;
    bytes[i + 7] = 0x80;
  }
  return bytes;
}

// Textures of every format that has a host load, sampled with point
// filtering into a k_16_16_16_16_FLOAT target.
ConformanceCase Textures(const Shaders& s) {
  CaseBuilder b("textures", s);
  b.Data(kTexture, Texels());
  struct Row {
    TextureFormat format;
    bool tiled = true;
    uint32_t signs = 0;  // 1 signed, 3 gamma, in each of the four fields
    const char* variant = "";
  };
  using T = TextureFormat;
  const Row rows[] = {
      {T::k_8},
      {T::k_1_5_5_5},
      {T::k_5_6_5},
      {T::k_6_5_5},
      {T::k_8_8_8_8},
      {T::k_8_8_8_8, false, 0, ", linear"},
      {T::k_8_8_8_8, true, 0x55, ", signed"},
      {T::k_8_8_8_8, true, 0xFF, ", gamma"},
      {T::k_2_10_10_10},
      {T::k_2_10_10_10, true, 0x55, ", signed"},
      {T::k_8_A},
      {T::k_8_B},
      {T::k_8_8},
      {T::k_Cr_Y1_Cb_Y0_REP},
      {T::k_Y1_Cr_Y0_Cb_REP},
      {T::k_8_8_8_8_A},
      {T::k_4_4_4_4},
      {T::k_10_11_11},
      {T::k_11_11_10},
      {T::k_DXT1},
      {T::k_DXT1, false, 0, ", linear"},
      {T::k_DXT2_3},
      {T::k_DXT4_5},
      {T::k_24_8},
      {T::k_24_8_FLOAT},
      {T::k_16},
      {T::k_16_16},
      {T::k_16_16, true, 0x55, ", signed"},
      {T::k_16_16_16_16},
      {T::k_16_16_16_16, true, 0x55, ", signed"},
      {T::k_16_EXPAND},
      {T::k_16_16_EXPAND},
      {T::k_16_16_16_16_EXPAND},
      {T::k_16_FLOAT},
      {T::k_16_16_FLOAT},
      {T::k_16_16_16_16_FLOAT},
      {T::k_32_FLOAT},
      {T::k_32_32_FLOAT},
      {T::k_32_32_32_32_FLOAT},
      {T::k_DXN},
      {T::k_8_8_8_8_AS_16_16_16_16},
      {T::k_DXT1_AS_16_16_16_16},
      {T::k_DXT2_3_AS_16_16_16_16},
      {T::k_DXT4_5_AS_16_16_16_16},
      {T::k_2_10_10_10_AS_16_16_16_16},
      {T::k_10_11_11_AS_16_16_16_16},
      {T::k_11_11_10_AS_16_16_16_16},
      {T::k_DXT3A},
      {T::k_DXT5A},
      {T::k_CTX1},
      {T::k_DXT3A_AS_1_1_1_1},
  };
  b.Surface(7);
  for (const Row& r : rows) {
    b.Clear(kClear).DrawTextured(r.format, r.tiled, r.signs);
    b.ResolveResult(std::string(GetTextureFormatInfo(r.format).name) + r.variant,
                    Copy{.format = T::k_16_16_16_16_FLOAT});
  }
  return b.Take();
}

// Resolves of one picture into each destination format, from a k_8_8_8_8
// target, a k_16_16_16_16_FLOAT one with values out of [0, 1], and the
// k_16_16 formats, whose unpacked values are bounded below.
ConformanceCase ResolveDestinations(const Shaders& s) {
  CaseBuilder b("resolve destinations", s);
  using T = TextureFormat;
  const T all[] = {T::k_8,          T::k_1_5_5_5,       T::k_5_6_5,           T::k_6_5_5,        T::k_8_8_8_8,
                   T::k_2_10_10_10, T::k_8_8,           T::k_4_4_4_4,         T::k_10_11_11,     T::k_11_11_10,
                   T::k_16,         T::k_16_16,         T::k_16_16_16_16,     T::k_16_FLOAT,     T::k_16_16_FLOAT,
                   T::k_16_16_16_16_FLOAT, T::k_32_FLOAT, T::k_32_32_FLOAT, T::k_32_32_32_32_FLOAT};
  struct Source {
    uint32_t format;
    Color color;
  };
  const Source sources[] = {{0, {0.8f, 0.3f, 0.55f, 0.6f}},
                            {7, {2.5f, -1.25f, 0.375f, 0.75f}},
                            {4, {-20.0f, 5.5f, 0, 0}},
                            {5, {-20.0f, 5.5f, -0.5f, 31.0f}}};
  for (const Source& source : sources) {
    b.Surface(source.format).Clear(kClear).Draw(source.color);
    const std::string from = std::string(ColorFormatName(source.format)) + " into ";
    for (T format : all) {
      b.ResolveResult(from + GetTextureFormatInfo(format).name, Copy{.format = format});
    }
    const Copy variants[] = {{.format = T::k_8_8_8_8, .swap = true},
                             {.format = T::k_8_8_8_8, .bias = -1},
                             {.format = T::k_16_16_16_16_FLOAT, .bias = 2},
                             {.format = T::k_8_8_8_8, .endian = 2},
                             {.format = T::k_16_16_16_16, .endian = 4},
                             {.format = T::k_32_32_32_32_FLOAT, .endian = 5}};
    for (const Copy& c : variants) {
      b.ResolveResult(fmt::format("{}{}, swap {}, bias {}, endian {}", from, GetTextureFormatInfo(c.format).name,
                                  c.swap, c.bias, c.endian),
                      c);
    }
  }
  return b.Take();
}

// Vertex shader exports of one element of several formats.
ConformanceCase MemoryExport(const Shaders& s) {
  CaseBuilder b("memory export", s);
  struct Row {
    TextureFormat format;
    std::array<float, 4> values;
  };
  using T = TextureFormat;
  const Row rows[] = {
      {T::k_32_32_32_32_FLOAT, {1.5f, -2.25f, 1e10f, 7.0f}},
      {T::k_8_8_8_8, {0.25f, 0.5f, 0.75f, 1.5f}},
      {T::k_2_10_10_10, {0.1f, 0.2f, 0.3f, 0.6f}},
      {T::k_16_16_FLOAT, {0.1f, -65536.0f, 0, 0}},
      {T::k_16_16_16_16, {0.1f, -0.2f, 3.0f, -3.0f}},
      {T::k_32_FLOAT, {-0.125f, 0, 0, 0}},
  };
  b.Surface(0);
  for (const Row& r : rows) {
    const uint32_t address = b.Result(GetTextureFormatInfo(r.format).name, 16);
    b.Export({F(r.values[0]), F(r.values[1]), F(r.values[2]), F(r.values[3])}, r.format, address);
  }
  return b.Take();
}

// Sample counts of queries around draws; the records are prepared by the
// stream as the guest prepares them (a begin without the finished mark,
// an end with it in the z-pass and z-fail words).
ConformanceCase OcclusionQueries(const Shaders& s) {
  CaseBuilder b("occlusion queries", s);
  const auto event = [&](uint32_t address, bool end) {
    const uint32_t w = end ? 0 : 0x11111111, f = end ? 0xEDFEFFFF : w;
    b.pm4().Type3(xenos::pm4::MEM_WRITE, {address, w, w, f, f, f, f, w, w});
    b.pm4().Type0(reg::RB_SAMPLE_COUNT_ADDR, {address}).Type3(xenos::pm4::EVENT_WRITE_ZPD, {0x15});
  };
  struct Row {
    const char* name;
    uint32_t msaa_log2;
    uint32_t control;  // of the counted draw, after the rectangle wrote depth 0.5
    uint32_t primitive;
  };
  const Row rows[] = {
      {"the triangle", 0, 0, kTriangle},
      {"the triangle behind the depth", 0, 0x2 | 1u << 4, kTriangle},
      {"the triangle in front of the depth", 0, 0x2 | 4u << 4, kTriangle},
      {"the rectangle at 4x", 2, 0, kRectangleList},
      {"the triangle at 2x", 1, 0, kTriangle},
      {"nothing", 0, 0, 0},
  };
  for (const Row& r : rows) {
    b.Surface(0, r.msaa_log2, 0).Clear(kClear, 0xFFFFFF00);
    b.Draw(kMagenta, kRectangleList, 0.5f, {{reg::RB_DEPTHCONTROL, 0x2 | 0x4 | 7u << 4}});
    const uint32_t record = b.Result(r.name, 32);
    event(record, false);
    if (r.primitive) b.Draw(kGreen, r.primitive, 0.75f, {{reg::RB_DEPTHCONTROL, r.control}});
    event(record, true);
    b.pm4().Type0(reg::RB_DEPTHCONTROL, {0});
  }
  return b.Take();
}

// The picture resolved into a frontbuffer and swapped.
ConformanceCase SwapCase(const Shaders& s) {
  CaseBuilder b("swap", s);
  b.Surface(0).Clear(kClear).Draw(kMagenta);
  const uint32_t frontbuffer = b.Result("frontbuffer", DestinationBytes(TextureFormat::k_8_8_8_8));
  b.Resolve(Copy{}, frontbuffer).Swap(frontbuffer);
  return b.Take();
}

}  // namespace

std::vector<ConformanceCase> BuildConformanceCases(std::string& error) {
  Shaders shaders;
  if (!AssembleShaders(shaders, error)) return {};
  std::vector<ConformanceCase> cases;
  for (auto build : {ColorFormats, DepthFormats, Multisampling, Blending, DepthAndStencil, Textures,
                     ResolveDestinations, MemoryExport, OcclusionQueries, SwapCase}) {
    cases.push_back(build(shaders));
  }
  return cases;
}

}  // namespace qel::gpu::testing

// Memory export of translated shaders on lavapipe: the guest memory words
// written for every export format, endian code and number form, the element
// limit, malformed address registers, halves next to other data, and the
// export of one host pixel per guest pixel under resolution scaling.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/translated_compute_rig.h"
#include "gpu/vulkan/testing/translated_point_rig.h"
#include "gpu/vulkan/testing/translated_shaders.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan {
namespace {

using gpu::testing::UcodeText;
using gpu::vulkan::testing::ColorExportSink;
using gpu::vulkan::testing::MakeAnalyzedShader;
using gpu::vulkan::testing::TranslatePointShaders;
using Rig = gpu::vulkan::testing::TranslatedPointRig;

constexpr uint32_t kGuard = 0xA5C3E1F7;
constexpr uint32_t kStreamWord = 0x800;  // the stream's base, in words

float Bits(uint32_t bits) { return std::bit_cast<float>(bits); }

// The stream descriptor constant as the guest sets it up: the base address
// with the marker bit, index 0, format/endian/sign bits, element count; each
// of y, z, w a float in [2^23, 2^24).
std::array<float, 4> Stream(uint32_t base_word, uint32_t z_low, uint32_t count) {
  return {Bits(0x40000000u | base_word), Bits(0x4B000000u), Bits(0x4B000000u | z_low), Bits(0x4B000000u | count)};
}

// ---- An independent model of the stored words ----

uint32_t Swap32(uint32_t v, uint32_t code) {
  switch (code) {
    case 1: return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
    case 2: return std::byteswap(v);
    case 3: return (v << 16) | (v >> 16);
    default: return v;
  }
}

std::array<uint32_t, 4> Swap128(std::array<uint32_t, 4> p, uint32_t code) {
  if (code == 4) p = {p[1], p[0], p[3], p[2]};
  if (code == 5) p = {p[3], p[2], p[1], p[0]};
  uint32_t word_code = code >= 4 ? 2 : code;
  for (uint32_t& w : p) w = Swap32(w, word_code);
  return p;
}

// Conversion of one component to its integer bits, in single precision as
// the shader computes it: NaN is 0, normalized values are clamped and
// scaled, then rounded half away from zero.
uint32_t ConvertComponent(float v, uint32_t width, bool is_signed, bool normalized) {
  if (std::isnan(v)) v = 0.0f;
  if (is_signed) {
    if (normalized) v = std::fmin(std::fmax(v, -1.0f), 1.0f) * float(std::exp2(double(width) - 1.0) - 1.0);
    volatile float r = v + (v < 0.0f ? -0.5f : 0.5f);
    return uint32_t(int32_t(r)) & uint32_t((uint64_t(1) << width) - 1);
  }
  if (normalized) v = std::fmin(std::fmax(v, 0.0f), 1.0f) * float(std::exp2(double(width)) - 1.0);
  volatile float r = v + 0.5f;
  return uint32_t(r) & uint32_t((uint64_t(1) << width) - 1);
}

struct ExportFormat {
  uint32_t number;
  std::vector<uint32_t> widths;  // empty: not a bit-width format
  uint32_t size_code;
};
const std::vector<ExportFormat>& ExportFormats() {
  static const std::vector<ExportFormat> formats = {
      {2, {8}, 0},           {8, {8}, 0},           {9, {8}, 0},           {3, {5, 5, 5, 1}, 1},
      {4, {5, 6, 5}, 1},     {5, {5, 5, 6}, 1},     {10, {8, 8}, 1},       {15, {4, 4, 4, 4}, 1},
      {24, {16}, 1},         {6, {8, 8, 8, 8}, 2},  {14, {8, 8, 8, 8}, 2}, {50, {8, 8, 8, 8}, 2},
      {7, {10, 10, 10, 2}, 2}, {54, {10, 10, 10, 2}, 2}, {16, {11, 11, 10}, 2}, {55, {11, 11, 10}, 2},
      {17, {10, 11, 11}, 2}, {56, {10, 11, 11}, 2}, {25, {16, 16}, 2},    {26, {}, 3},
      {30, {}, 1},           {31, {}, 2},           {32, {}, 3},           {36, {}, 2},
      {37, {}, 3},           {38, {}, 4},
  };
  return formats;
}

uint32_t HalfBits(float v) { return std::bit_cast<uint16_t>(static_cast<_Float16>(v)); }

std::array<uint32_t, 4> Pack(const ExportFormat& f, std::array<float, 4> d, bool is_signed, bool normalized) {
  std::array<uint32_t, 4> p{};
  if (!f.widths.empty()) {
    uint32_t shift = 0;
    for (size_t c = 0; c < f.widths.size(); ++c) {
      p[0] |= ConvertComponent(d[c], f.widths[c], is_signed, normalized) << shift;
      shift += f.widths[c];
    }
  } else if (f.number == 26) {
    for (uint32_t c = 0; c < 4; ++c) p[c / 2] |= ConvertComponent(d[c], 16, is_signed, normalized) << (16 * (c & 1));
  } else if (f.number >= 30 && f.number <= 32) {
    p[0] = HalfBits(d[0]) | (f.number == 30 ? 0u : HalfBits(d[1]) << 16);
    if (f.number == 32) p[1] = HalfBits(d[2]) | (HalfBits(d[3]) << 16);
  } else {
    for (uint32_t c = 0; c < 4; ++c) p[c] = std::bit_cast<uint32_t>(d[c]);
  }
  return p;
}

// Writes element `element` (bytes of 2^size_code) of the stream at
// `base_word` into `memory` the way the stored words must look.
void Store(std::vector<uint32_t>& memory, uint32_t base_word, uint32_t element, uint32_t size_code,
           const std::array<uint32_t, 4>& p) {
  uint32_t byte = base_word * 4 + (element << size_code);
  if (size_code == 0) {
    uint32_t shift = (byte & 3) * 8;
    memory[byte >> 2] = (memory[byte >> 2] & ~(0xFFu << shift)) | ((p[0] & 0xFF) << shift);
  } else if (size_code == 1) {
    uint32_t shift = ((byte >> 1) & 1) * 16;
    memory[byte >> 2] = (memory[byte >> 2] & ~(0xFFFFu << shift)) | ((p[0] & 0xFFFF) << shift);
  } else {
    for (uint32_t k = 0; k < (1u << (size_code - 2)); ++k) memory[(byte >> 2) + k] = p[k];
  }
}

class SpirvMemExportLavapipe : public testing::LavapipeTest {
 protected:
  // Translates `text` as a memory-export compute vertex shader and runs
  // `invocations` invocations; the guest memory after the run.
  std::optional<std::vector<uint32_t>> RunCompute(
      const std::string& text, uint32_t invocations, const std::vector<std::array<float, 4>>& vertex_float,
      const std::function<void(gpu::vulkan::testing::PointRigConstants&)>& adjust = {}) {
    auto shader = MakeAnalyzedShader(*device_, text, xenos::ShaderType::kVertex);
    if (!shader) return std::nullopt;
    SPIRVShaderTranslator translator{SPIRVShaderTranslator::Features(*device_)};
    auto* t = static_cast<VulkanShader::VulkanTranslation*>(shader->GetOrCreateTranslation(
        translator.GetDefaultVertexShaderModification(0,
                                                      Shader::HostVertexShaderType::kMemExportCompute)));
    EXPECT_TRUE(translator.TranslateAnalyzedShader(*t));
    VkShaderModule module = t->ObtainShaderModule();
    if (!module) return std::nullopt;
    Rig::SetPointSystemConstants(constants_, 1);
    std::memcpy(constants_.system.data() + 24, &invocations, 4);  // compute_memexport_vertex_count
    constants_.vertex_float = vertex_float;
    constants_.guest_memory.assign(Rig::kGuestMemoryWords, kGuard);
    if (adjust) adjust(constants_);
    gpu::vulkan::testing::TranslatedComputeRig rig(*device_);
    std::string error;
    auto memory = rig.Run(module, invocations, constants_, &error);
    EXPECT_TRUE(memory.has_value()) << error;
    return memory;
  }

  gpu::vulkan::testing::PointRigConstants constants_;
};

// Invocation i exports eM0 and eM1 as elements 2i and 2i + 1 with endian
// code i (z of the address register is c1.z + i): every format, endian code
// 0-5 and number form give the modelled words, NaN components included, and
// nothing else in guest memory changes.
TEST_F(SpirvMemExportLavapipe, EveryFormatEndianAndNumberFormWritesTheModelledWords) {
  std::string text = UcodeText()
                         .Cf("      alloc export = 1")
                         .Cf("      exec", {UcodeText::Line("mad eA, r0.xxxx, c0, c1"), UcodeText::Line("max eM0, c2, c2"),
                                           UcodeText::Line("max eM1, c3, c3")})
                         .Cf("      exece", {UcodeText::Line("max r1, r0, r0")})
                         .Build();
  // Per number form (unsigned and signed normalized, unsigned and signed
  // integer): values in and out of range, negative, NaN; integers inside
  // what the conversion defines.
  const std::array<float, 4> data[4][2] = {
      {{1.0f, 0.5f, 0.0f, 2.0f}, {-1.0f, -0.5f, std::nanf(""), 0.3f}},
      {{1.0f, 0.5f, 0.0f, 2.0f}, {-1.0f, -0.5f, std::nanf(""), 0.3f}},
      {{3.0f, 1.4f, 0.0f, 1.0f}, {2.0f, 7.5f, std::nanf(""), 0.25f}},
      {{3.0f, 1.4f, 0.0f, 1.0f}, {-2.0f, 7.5f, std::nanf(""), -0.5f}},
  };
  auto nan_half = [](uint32_t h) { return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0; };
  for (const ExportFormat& f : ExportFormats()) {
    bool half = f.number >= 30 && f.number <= 32;
    for (uint32_t variant = 0; variant < 4; ++variant) {
      bool is_signed = variant & 1, normalized = !(variant & 2);
      uint32_t z_low = (f.number << 8) | (is_signed ? 1u << 16 : 0) | (normalized ? 0 : 1u << 17);
      const auto& d = data[variant];
      auto memory = RunCompute(text, 6, {{0, 2, 1, 0}, Stream(kStreamWord, z_low, 64), d[0], d[1]});
      ASSERT_TRUE(memory.has_value());
      std::vector<uint32_t> expected(Rig::kGuestMemoryWords, kGuard);
      for (uint32_t i = 0; i < 6; ++i) {
        for (uint32_t k = 0; k < 2; ++k) {
          Store(expected, kStreamWord, 2 * i + k, f.size_code, Swap128(Pack(f, d[k], is_signed, normalized), i));
        }
      }
      int reported = 0;
      for (uint32_t w = 0; w < Rig::kGuestMemoryWords; ++w) {
        uint32_t got = (*memory)[w], want = expected[w];
        if (got == want) continue;
        if (half) {
          // The payload of a NaN half is the host's: any NaN is right, in
          // either byte order of the half.
          auto fits = [&](uint32_t g, uint32_t x) {
            return g == x || (nan_half(g) && nan_half(x)) ||
                   (nan_half(std::byteswap(uint16_t(g))) && nan_half(std::byteswap(uint16_t(x))));
          };
          if (fits(got & 0xFFFF, want & 0xFFFF) && fits(got >> 16, want >> 16)) continue;
        }
        if (reported++ < 8) {
          ADD_FAILURE() << fmt::format("format {} signed {} normalized {}: word {:#x} is {:08X}, expected {:08X}",
                                       f.number, is_signed, normalized, w, got, want);
        }
      }
    }
  }
}

// The element count limits the data registers stored (3 elements from index
// 1: eM0 and eM1 only); an address register that fails a marker check writes
// nothing.
TEST_F(SpirvMemExportLavapipe, ElementLimitAndMalformedAddresses) {
  std::string text = UcodeText()
                         .Cf("      alloc export = 1")
                         .Cf("      exec", {UcodeText::Line("mad eA, r0.xxxx, c0, c1"), UcodeText::Line("max eM0, c2, c2"),
                                           UcodeText::Line("max eM1, c2.yzwx, c2.yzwx"),
                                           UcodeText::Line("max eM2, c2.zwxy, c2.zwxy"),
                                           UcodeText::Line("max eM3, c2.wxyz, c2.wxyz"), UcodeText::Line("max eM4, c2, c2")})
                         .Cf("      exece", {UcodeText::Line("max r1, r0, r0")})
                         .Build();
  std::array<float, 4> data{1.5f, 2.5f, 3.5f, 4.5f};
  std::array<float, 4> stream = Stream(kStreamWord, 36 << 8, 3);
  stream[1] = Bits(0x4B000001u);  // index 1
  auto memory = RunCompute(text, 1, {{0, 0, 0, 0}, stream, data});
  ASSERT_TRUE(memory.has_value());
  std::vector<uint32_t> expected(Rig::kGuestMemoryWords, kGuard);
  expected[kStreamWord + 1] = std::bit_cast<uint32_t>(1.5f);
  expected[kStreamWord + 2] = std::bit_cast<uint32_t>(2.5f);
  EXPECT_EQ(*memory, expected);

  // Each marker broken in turn: x bit 31 set or bit 30 clear, y, z, w not in
  // [2^23, 2^24).
  for (uint32_t broken = 0; broken < 5; ++broken) {
    std::array<float, 4> bad = Stream(kStreamWord, 36 << 8, 3);
    if (broken == 0) bad[0] = Bits(0xC0000000u | kStreamWord);
    if (broken == 1) bad[0] = Bits(kStreamWord);
    if (broken >= 2) bad[broken - 1] = Bits(0x4B800000u);
    memory = RunCompute(text, 1, {{0, 0, 0, 0}, bad, data});
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(*memory, std::vector<uint32_t>(Rig::kGuestMemoryWords, kGuard)) << "marker " << broken;
  }
}

// A pixel shader translated for a draw resolution scale of 3 x 1 exports
// only from host pixels whose x mod 3 is 1; with parameter generation, r0.x
// = x / 3, and the element index is the nearest integer to it, so every
// other host pixel would write a different value into some element.
TEST_F(SpirvMemExportLavapipe, ScaledPixelShadersExportFromTheCentrePixel) {
  constexpr uint32_t kPixels = 30;
  std::string vertex_text = UcodeText().Cf("      exece", {UcodeText::Line("mad oPos, r0.xxxx, c0, c1")}).Build();
  std::string pixel_text =
      UcodeText()
          .Cf("      alloc export = 1")
          .Cf("      exec", {UcodeText::Line("mad eA, r0.xxxx, c0, c1"), UcodeText::Line("max eM0, r0.xxxx, r0.xxxx")})
          .Cf("      exece", {UcodeText::Line("max oC0, r0, r0")})
          .Build();
  auto vs = MakeAnalyzedShader(*device_, vertex_text, xenos::ShaderType::kVertex);
  auto ps = MakeAnalyzedShader(*device_, pixel_text, xenos::ShaderType::kPixel);
  ASSERT_TRUE(vs && ps);
  SPIRVShaderTranslator translator{SPIRVShaderTranslator::Features(*device_), true, true, false, 3, 1};
  auto modules = TranslatePointShaders(translator, *vs, *ps);
  VkShaderModule vm = modules.vertex, pm = modules.pixel;
  ASSERT_TRUE(vm && pm);
  gpu::vulkan::testing::PointRigConstants constants;
  Rig::SetPointSystemConstants(constants, kPixels);
  constants.vertex_float = {{2.0f / kPixels, 0, 0, 0}, {-1.0f + 1.0f / kPixels, 0, 0, 1}};
  constants.pixel_float = {{0, 1, 0, 0}, Stream(kStreamWord, 36 << 8, 64)};
  constants.guest_memory.assign(Rig::kGuestMemoryWords, kGuard);
  Rig rig(*device_);
  std::string error;
  std::vector<uint32_t> memory;
  ASSERT_TRUE(rig.Draw(vm, pm, kPixels, constants, &error, &memory).has_value()) << error;
  std::vector<uint32_t> expected(Rig::kGuestMemoryWords, kGuard);
  for (uint32_t x = 1; x < kPixels; x += 3) {
    volatile float third = 1.0f / 3.0f;
    float value = float(x) * third;
    expected[kStreamWord + uint32_t(std::nearbyint(value))] = std::bit_cast<uint32_t>(value);
  }
  for (uint32_t w = kStreamWord; w < kStreamWord + 16; ++w) {
    EXPECT_EQ(memory[w], expected[w]) << "element " << (w - kStreamWord);
  }
  EXPECT_EQ(memory, expected);
}

}  // namespace
}  // namespace qel::gpu::vulkan

namespace qel::gpu::vulkan {
namespace {

// Compute draws of whole primitives: invocation i is corner i mod 3 (flags
// bit 6) or i mod 4 (bit 7) of its group, with weights in r0 and the group's
// vertex indices in r0.z and r1; with neither bit its own index lands in r0.x,
// or in r1.x with bit 5. Each invocation exports r0 and r1 as elements 2e and
// 2e + 1, where e is its own guest index worked out from the registers, so a
// wrong corner or vertex shows as a wrong or missing element. Indices are
// read from guest memory (bit 1) or taken as they are, plus the base index.
TEST_F(SpirvMemExportLavapipe, ComputeDrawsLayOutTheirPrimitivesInRegisters) {
  // c2 = {2, -2, 3, 1}; c3.x = minus the index offset of the vertices.
  auto program = [](std::vector<std::string> element) {
    element.push_back(UcodeText::Line("add r2, r2, c3.xxxx"));
    element.push_back(UcodeText::Line("mad eA, r2.xxxx, c0, c1"));
    element.push_back(UcodeText::Line("max eM0, r0, r0"));
    element.push_back(UcodeText::Line("max eM1, r1, r1"));
    return UcodeText().Cf("      alloc export = 1").Cf("      exec", element).Cf("      exece", {UcodeText::Line("max r3, r0, r0")}).Build();
  };
  // Triangles: e = r1.x + r0.y + 2 r0.x. Quads: corner = x + y (3 - 2x),
  // e = r0.z + corner. Single vertices: e = r0.x + r1.x (the other is 0).
  const std::string triangles = program({UcodeText::Line("mad r2, r0.xxxx, c2.xxxx, r0.yyyy"),
                                         UcodeText::Line("add r2, r2, r1.xxxx")});
  const std::string quads = program({UcodeText::Line("mad r2, r0.xxxx, c2.yyyy, c2.zzzz"),
                                     UcodeText::Line("mad r2, r0.yyyy, r2.xxxx, r0.xxxx"),
                                     UcodeText::Line("add r2, r2, r0.zzzz")});
  const std::string single = program({UcodeText::Line("mad r2, r1.xxxx, c2.wwww, r0.xxxx")});
  constexpr uint32_t kIndexWord = 0x100, kLoadedIndexBase = 3000, kInvocations = 9;
  struct Row {
    const char* name;
    const std::string& text;
    uint32_t flags;
    int32_t base_index;
  };
  const Row rows[] = {
      {"triangles", triangles, 1u << 6, 0},
      {"triangles, loaded indices", triangles, (1u << 6) | (1u << 1) | (1u << 2), 0},
      {"triangles, base index", triangles, 1u << 6, 10},
      {"quads", quads, 1u << 7, 0},
      {"quads, loaded indices", quads, (1u << 7) | (1u << 1) | (1u << 2), 0},
      {"single vertices", single, 0, 0},
      {"single vertices in r1", single, 1u << 5, 0},
      {"single vertices in r1, loaded", single, (1u << 5) | (1u << 1) | (1u << 2), 0},
  };
  for (const Row& row : rows) {
    const bool loaded = row.flags & (1u << 1);
    const uint32_t offset = (loaded ? kLoadedIndexBase : 0) + uint32_t(row.base_index);
    auto memory = RunCompute(row.text, kInvocations,
                             {{0, 2, 0, 0}, Stream(kStreamWord, 38 << 8, 64), {2, -2, 3, 1},
                              {-float(offset), 0, 0, 0}},
                             [&](gpu::vulkan::testing::PointRigConstants& c) {
                               uint32_t words[5];
                               std::memcpy(words, c.system.data(), sizeof(words));
                               words[0] |= row.flags;
                               words[1] = kIndexWord * 4;  // vertex_index_load_address
                               words[2] = 0;               // vertex_index_endian
                               words[4] = uint32_t(row.base_index);
                               std::memcpy(c.system.data(), words, sizeof(words));
                               for (uint32_t j = 0; j < 16; ++j) c.guest_memory[kIndexWord + j] = kLoadedIndexBase + j;
                             });
    ASSERT_TRUE(memory.has_value()) << row.name;
    std::vector<uint32_t> expected(Rig::kGuestMemoryWords, kGuard);
    for (uint32_t j = 0; j < 16; ++j) expected[kIndexWord + j] = kLoadedIndexBase + j;
    auto v = [&](uint32_t guest) { return float(guest + offset); };
    for (uint32_t i = 0; i < kInvocations; ++i) {
      std::array<float, 4> r0{}, r1{};
      if (row.flags & (1u << 6)) {
        uint32_t corner = i % 3, first = i - corner;
        r0 = {corner == 2 ? 1.0f : 0.0f, corner == 1 ? 1.0f : 0.0f, corner == 0 ? 1.0f : 0.0f, 0};
        r1 = {v(first), v(first + 1), v(first + 2), 0};
      } else if (row.flags & (1u << 7)) {
        uint32_t corner = i % 4, first = i - corner;
        r0 = {corner == 1 || corner == 2 ? 1.0f : 0.0f, corner >= 2 ? 1.0f : 0.0f, v(first), 0};
        r1 = {v(first + 1), v(first + 2), v(first + 3), 0};
      } else {
        ((row.flags & (1u << 5)) ? r1 : r0)[0] = v(i);
      }
      Store(expected, kStreamWord, 2 * i, 4, Pack({38, {}, 4}, r0, false, false));
      Store(expected, kStreamWord, 2 * i + 1, 4, Pack({38, {}, 4}, r1, false, false));
    }
    for (uint32_t w = 0; w < Rig::kGuestMemoryWords; ++w) {
      if ((*memory)[w] != expected[w]) {
        ADD_FAILURE() << fmt::format("{}: word {:#x} is {:08X}, expected {:08X}", row.name, w, (*memory)[w], expected[w]);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan

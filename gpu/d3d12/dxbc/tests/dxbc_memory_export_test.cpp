// Memory export run on vkd3d over lavapipe against a C++ model of the
// export: translated vertex and pixel shaders write eA and eM from float
// constants, and the words they leave in the shared memory buffer are the
// model's, for every element format, byte order, red/blue swap, count bound
// and register mask, exports before a kill, and an element whose address
// carries past 32 bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/d3d12_harness.h"

namespace qel::gpu {
namespace {

using d3d12::testing::D3D12Harness;
using d3d12::testing::RootParameter;
using testing::TestTranslator;
using testing::Translated;
using testing::UcodeText;

constexpr uint32_t kMemoryWords = 8192;

// One export: the descriptor eA as it reaches the export (bit patterns), the
// five data registers and which of them the shader writes.
struct Export {
  uint32_t ea[4] = {};
  float em[5][4] = {};
  uint8_t written = 0;
};

// The descriptor fields.
uint32_t Descriptor(uint32_t base_words, uint32_t format, uint32_t endian, bool is_signed, bool integer,
                    bool swap_red_blue, uint32_t index, uint32_t count, uint32_t out[4]) {
  out[0] = 0x40000000u | base_words;
  out[1] = (150u << 23) | index;
  out[2] = (150u << 23) | endian | (format << 8) | (uint32_t(is_signed) << 16) | (uint32_t(integer) << 17) |
           (uint32_t(swap_red_blue) << 19);
  out[3] = (150u << 23) | count;
  return 0;
}

// The model.
struct Row {
  uint32_t format;
  uint32_t widths[4];
  int size;
  // 0 fixed-point, 1 fixed-point in two words, 2 half floats, 3 floats.
  int kind;
};
constexpr Row kRows[] = {
    {2, {8}, 0, 0},          {8, {8}, 0, 0},           {9, {8}, 0, 0},          {3, {5, 5, 5, 1}, 1, 0},
    {4, {5, 6, 5}, 1, 0},    {5, {5, 5, 6}, 1, 0},     {6, {8, 8, 8, 8}, 2, 0}, {14, {8, 8, 8, 8}, 2, 0},
    {50, {8, 8, 8, 8}, 2, 0}, {7, {10, 10, 10, 2}, 2, 0}, {54, {10, 10, 10, 2}, 2, 0}, {10, {8, 8}, 1, 0},
    {15, {4, 4, 4, 4}, 1, 0}, {16, {11, 11, 10}, 2, 0}, {55, {11, 11, 10}, 2, 0}, {17, {10, 11, 11}, 2, 0},
    {56, {10, 11, 11}, 2, 0}, {24, {16}, 1, 0},         {25, {16, 16}, 2, 0},    {26, {16, 16, 16, 16}, 3, 1},
    {30, {16}, 1, 2},        {31, {16, 16}, 2, 2},     {32, {16, 16, 16, 16}, 3, 2}, {36, {32}, 2, 3},
    {37, {32, 32}, 3, 3},    {38, {32, 32, 32, 32}, 4, 3},
};

const Row* FindRow(uint32_t format) {
  for (const Row& row : kRows) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

// Half from float for normal results, rounded to nearest even; NaN stays a
// quiet NaN.
uint32_t Half(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t sign = (bits >> 16) & 0x8000;
  if (std::isnan(value)) return sign | 0x7E00 | ((bits >> 13) & 0x3FF);
  if ((bits & 0x7FFFFFFF) == 0) return sign;
  uint32_t exponent = uint32_t(int((bits >> 23) & 0xFF) - 127 + 15);
  uint32_t mantissa = bits & 0x7FFFFF;
  uint32_t half = (exponent << 10) | (mantissa >> 13);
  uint32_t rest = mantissa & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
  return sign | half;
}

uint32_t Fixed(float value, uint32_t width, bool is_signed, bool integer) {
  if (std::isnan(value)) value = 0.0f;
  if (is_signed) {
    if (integer) {
      value = std::clamp(value, -float(1u << (width - 1)), float((1u << (width - 1)) - 1));
    } else {
      value = std::clamp(value, -1.0f, 1.0f);
      if (width > 2) value *= float((1u << (width - 1)) - 1);
    }
    value += std::copysign(0.5f, value);
    return uint32_t(int32_t(value));
  }
  float max = float((uint64_t(1) << width) - 1);
  if (integer) {
    value = std::clamp(value, 0.0f, max);
  } else {
    value = std::clamp(value, 0.0f, 1.0f);
    if (width > 1) value *= max;
  }
  value += 0.5f;
  return uint32_t(value);
}

uint32_t SwapWord(uint32_t word, uint32_t mode) {
  if (mode == 1 || mode == 2) word = ((word & 0x00FF00FFu) << 8) | ((word >> 8) & 0x00FF00FFu);
  if (mode == 2 || mode == 3) word = (word << 16) | (word >> 16);
  return word;
}

void Model(const Export& e, std::vector<uint32_t>& memory) {
  const uint32_t* a = e.ea;
  if (a[0] >> 30 != 1 || a[1] >> 23 != 150 || a[2] >> 23 != 150 || a[3] >> 23 != 150) return;
  uint32_t format = (a[2] >> 8) & 63, endian = a[2] & 7;
  bool is_signed = (a[2] >> 16) & 1, integer = (a[2] >> 17) & 1, swap = (a[2] >> 19) & 1;
  uint32_t index = a[1] & 0x7FFFFF, count = a[3] & 0x7FFFFF;
  const Row* row = FindRow(format);
  if (!row || index >= count) return;
  for (uint32_t i = 0; i < 5; ++i) {
    if (!(e.written & (1u << i))) continue;
    float v[4];
    std::memcpy(v, e.em[i], sizeof(v));
    if (swap) std::swap(v[0], v[2]);
    uint32_t words[4] = {};
    for (uint32_t c = 0; c < 4; ++c) words[c] = std::bit_cast<uint32_t>(v[c]);
    if (row->kind == 0 || row->kind == 1) {
      uint32_t values[4] = {};
      for (uint32_t c = 0; c < 4; ++c) {
        if (row->widths[c]) values[c] = Fixed(v[c], row->widths[c], is_signed, integer);
      }
      // The converted components stay in their registers; only absent ones
      // keep their float bits (the byte order below may move them into x).
      for (uint32_t c = 0; c < 4; ++c) {
        if (row->widths[c]) words[c] = values[c];
      }
      if (row->kind == 1) {
        words[0] = (values[0] & 0xFFFF) | (values[1] << 16);
        words[1] = (values[2] & 0xFFFF) | (values[3] << 16);
      } else {
        words[0] = values[0];
        uint32_t offset = row->widths[0];
        for (uint32_t c = 1; c < 4; ++c) {
          uint32_t width = row->widths[c];
          if (!width) continue;
          uint32_t mask = width == 32 ? ~0u : ((1u << width) - 1) << offset;
          words[0] = (words[0] & ~mask) | ((values[c] << offset) & mask);
          offset += width;
        }
      }
    } else if (row->kind == 2) {
      uint32_t count = 0;
      for (uint32_t width : row->widths) count += width ? 1 : 0;
      for (uint32_t c = 0; c < count; ++c) words[c] = Half(v[c]);
      if (count >= 2) words[0] |= words[1] << 16;
      if (count == 4) words[1] = words[2] | (words[3] << 16);
    }
    uint32_t mode = endian;
    if (mode == 4) {
      std::swap(words[0], words[1]);
      std::swap(words[2], words[3]);
      mode = 2;
    } else if (mode == 5) {
      std::swap(words[0], words[3]);
      std::swap(words[1], words[2]);
      mode = 2;
    }
    for (uint32_t& word : words) word = SwapWord(word, mode);
    uint32_t element = index + i;
    if (element >= count) continue;
    uint64_t address = uint64_t(a[0] & 0x3FFFFFFF) * 4 + (uint64_t(element) << row->size);
    if (address >> 32) continue;  // carried past 32 bits: not written
    if ((address >> 2) + 4 > memory.size()) continue;
    uint32_t& word = memory[address >> 2];
    uint32_t shift = uint32_t(address & 3) * 8;
    if (row->size == 0) {
      word = (word & ~(0xFFu << shift)) | ((words[0] & 0xFF) << shift);
    } else if (row->size == 1) {
      word = (word & ~(0xFFFFu << shift)) | ((words[0] & 0xFFFF) << shift);
    } else {
      for (uint32_t k = 0; k < (1u << (row->size - 2)); ++k) memory[(address >> 2) + k] = words[k];
    }
  }
}

constexpr const char* kColourPixelShader = R"(
.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_output o0.xyzw
mov o0.xyzw, l(1.0, 1.0, 1.0, 1.0)
ret
.stat
)";

class ExportRunner {
 public:
  ExportRunner() {
    auto harness = D3D12Harness::Create();
    EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
    if (harness) harness_ = std::move(*harness);
    auto vs = AssembleDXBC(testing::FullscreenVertexShader());
    auto ps = AssembleDXBC(kColourPixelShader);
    EXPECT_TRUE(vs && ps);
    if (vs) vertex_shader_ = *vs;
    if (ps) pixel_shader_ = *ps;
  }

  // The program: eA from c10 (through r0 x c1 = 0), eM i from c(2 + i) for
  // the written registers, then the stage's output; `kill` kills the pixel
  // after the exports.
  static std::string Program(ShaderType type, uint8_t written, bool kill, bool alloc) {
    std::vector<std::string> lines = {UcodeText::Line("max r0, c1, c1"), UcodeText::Line("mad eA, r0, c1, c10")};
    for (uint32_t i = 0; i < 5; ++i) {
      if (written & (1u << i)) lines.push_back(UcodeText::Line(fmt::format("max eM{}, c{}, c{}", i, 2 + i, 2 + i)));
    }
    if (kill) lines.push_back(UcodeText::Line("kill_eq r3._, c1, c1"));
    std::string output = UcodeText::Line(type == ShaderType::kPixel ? "max oC0, c0, c0" : "max oPos, c0, c0");
    // Clauses of at most six instructions.
    UcodeText text;
    if (!alloc) lines.push_back(output);
    for (size_t start = 0; start < lines.size(); start += 6) {
      std::vector<std::string> clause(lines.begin() + start, lines.begin() + std::min(lines.size(), start + 6));
      bool last = !alloc && start + 6 >= lines.size();
      text.Cf(last ? "      exece" : "      exec", std::move(clause));
    }
    if (alloc) text.Cf("      alloc export = 1").Cf("      exece", {output});
    return text.Build();
  }

  // The shared memory after one draw with the export; `memory` is its
  // starting contents.
  std::vector<uint32_t> Run(ShaderType type, const Export& e, const std::vector<uint32_t>& memory,
                            bool enabled = true, bool kill = false, bool alloc = false) {
    XenosSettings settings;
    TestTranslator translator(settings);
    translator.full = true;
    Translated t = testing::Translate(translator, Program(type, e.written, kill, alloc), type, 0);
    EXPECT_EQ(t.Errors(), "");
    if (!harness_ || t.container.empty()) return {};
    const Shader::ConstantRegisterMap& map = t.shader->GetConstantRegisterMap();
    float constants[16][4] = {};
    constants[0][3] = 1.0f;
    for (uint32_t c = 0; c < 4; ++c) constants[10][c] = std::bit_cast<float>(e.ea[c]);
    for (uint32_t i = 0; i < 5; ++i) std::memcpy(constants[2 + i], e.em[i], 16);
    std::vector<uint32_t> floats;
    for (uint32_t c = 0; c < 16; ++c) {
      if (!((map.float_constants_used[0] >> c) & 1)) continue;
      for (uint32_t k = 0; k < 4; ++k) floats.push_back(std::bit_cast<uint32_t>(constants[c][k]));
    }
    std::vector<uint32_t> system(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
    system[0] = (enabled ? 1u : 0u) | 8u;
    system[7] = 0x00FFFFFF;
    system[32] = system[33] = system[34] = std::bit_cast<uint32_t>(1.0f);
    std::vector<RootParameter> parameters = {
        {RootParameter::Type::kConstantBuffer, 0, 0, system},
        {RootParameter::Type::kConstantBuffer, 1, 0, floats},
        {RootParameter::Type::kUnorderedAccess, 0, 0, memory},
    };
    std::vector<std::vector<uint32_t>> buffers;
    bool pixel = type == ShaderType::kPixel;
    auto drawn = harness_->Draw(pixel ? std::span<const uint8_t>(vertex_shader_) : t.container,
                                pixel ? std::span<const uint8_t>(t.container) : pixel_shader_, parameters, 3, 1, 1, 1,
                                nullptr, 1, &buffers);
    EXPECT_TRUE(drawn.has_value()) << (drawn ? "" : drawn.error().message);
    return buffers.empty() ? std::vector<uint32_t>{} : buffers[0];
  }

  // Runs the export in both stages and compares with the model.
  void Check(const Export& e, const std::string& what, bool enabled = true) {
    std::vector<uint32_t> memory(kMemoryWords);
    for (uint32_t k = 0; k < kMemoryWords; ++k) memory[k] = 0xA5000000u | k;
    std::vector<uint32_t> expected = memory;
    if (enabled) Model(e, expected);
    for (ShaderType type : {ShaderType::kVertex, ShaderType::kPixel}) {
      std::vector<uint32_t> got = Run(type, e, memory, enabled);
      ASSERT_EQ(got.size(), expected.size()) << what;
      for (uint32_t k = 0; k < kMemoryWords; ++k) {
        EXPECT_EQ(got[k], expected[k]) << what << (type == ShaderType::kPixel ? " (pixel)" : " (vertex)")
                                       << " word " << k;
        if (got[k] != expected[k]) break;
      }
    }
  }

 private:
  std::unique_ptr<D3D12Harness> harness_;
  std::vector<uint8_t> vertex_shader_, pixel_shader_;
};

Export Make(uint32_t format, uint32_t endian, bool is_signed, bool integer, bool swap, uint32_t index, uint32_t count,
            uint8_t written, uint32_t base_words = 0x400) {
  Export e;
  Descriptor(base_words, format, endian, is_signed, integer, swap, index, count, e.ea);
  e.written = written;
  const float values[5][4] = {{-1.0f, 0.25f, 1.0f, std::numeric_limits<float>::quiet_NaN()},
                              {0.5f, 0.6f, 3.0f, -2.0f},
                              {1.5f, -0.75f, 65504.0f, 0.125f},
                              {200.0f, -300.0f, 7.0f, -1.0f},
                              {0.0f, 1.0f, -0.5f, 2.0f}};
  std::memcpy(e.em, values, sizeof(values));
  return e;
}

// The edge values exactly.
TEST(DXBCMemoryExport, EdgeValues) {
  // k_8_8_8_8 signed normalized: -1, 0.25, 1, NaN.
  std::vector<uint32_t> memory(kMemoryWords, 0);
  Model(Make(6, 0, true, false, false, 0, 16, 1), memory);
  EXPECT_EQ(memory[0x400], 0x007F2081u);
  // k_8 unsigned normalized 0.5 gives 128.
  Export half = Make(2, 0, false, false, false, 0, 16, 1);
  half.em[0][0] = 0.5f;
  std::fill(memory.begin(), memory.end(), 0);
  Model(half, memory);
  EXPECT_EQ(memory[0x400], 128u);
  // k_16 at byte 0x400A keeps the low half of the word at 0x4008.
  std::fill(memory.begin(), memory.end(), 0x12345678u);
  Export k16 = Make(24, 0, false, true, false, 5, 16, 1, 0x1000);
  k16.em[0][0] = 0xBEEF;
  Model(k16, memory);
  EXPECT_EQ(memory[0x4008 / 4], 0xBEEF5678u);

  ExportRunner runner;
  runner.Check(Make(6, 0, true, false, false, 0, 16, 1), "k_8_8_8_8 signed");
  runner.Check(half, "k_8 0.5");
  runner.Check(k16, "k_16 at 0x400A");
}

// Every format, signed and unsigned, normalized and integer.
TEST(DXBCMemoryExport, EveryFormat) {
  ExportRunner runner;
  for (const Row& row : kRows) {
    for (uint32_t flags = 0; flags < 4; ++flags) {
      if (row.kind >= 2 && flags) continue;
      bool is_signed = flags & 1, integer = flags & 2;
      runner.Check(Make(row.format, 0, is_signed, integer, false, 3, 100, 0b00111),
                   fmt::format("format {} signed {} integer {}", row.format, is_signed, integer));
    }
  }
}

// Byte orders, red/blue swap, register masks, the count bound and refused
// descriptors.
TEST(DXBCMemoryExport, OrderMasksAndBounds) {
  ExportRunner runner;
  for (uint32_t endian = 0; endian < 8; ++endian) {
    for (uint32_t format : {2u, 24u, 6u, 37u, 38u}) {
      runner.Check(Make(format, endian, false, false, false, 1, 50, 0b00011),
                   fmt::format("endian {} format {}", endian, format));
    }
  }
  runner.Check(Make(6, 0, false, false, true, 0, 8, 0b00001), "red/blue swap");
  runner.Check(Make(38, 0, false, false, false, 2, 20, 0b10000), "only eM4");
  runner.Check(Make(36, 0, false, false, false, 6, 8, 0b11111), "eM2-eM4 past the count");
  runner.Check(Make(36, 0, false, false, false, 8, 8, 0b00001), "index at the count");
  Export bad_base = Make(36, 0, false, false, false, 0, 8, 1);
  bad_base.ea[0] &= 0x3FFFFFFF;
  runner.Check(bad_base, "eA.x without bit 30");
  Export bad_y = Make(36, 0, false, false, false, 0, 8, 1);
  bad_y.ea[1] = 0x4B800000u;
  runner.Check(bad_y, "eA.y outside [2^23, 2^24)");
  runner.Check(Make(33, 0, false, false, false, 0, 8, 1), "k_32 writes nothing");
  runner.Check(Make(36, 0, false, false, false, 0, 8, 1), "disabled for the draw", false);
}

// An element whose byte address carries past 32 bits is not written: low
// memory stays as it was, in both stages, with eM0 and eM1.
TEST(DXBCMemoryExport, AddressWrapWritesNothing) {
  ExportRunner runner;
  // Base 0xFC000000 bytes; 16-byte elements from index 0x400000 land at
  // 2^32 and above.
  runner.Check(Make(38, 0, false, false, false, 0x400000, 0x7FFFFF, 0b00011, 0x3F000000), "eM0 and eM1 at 2^32");
  // Base 0xFE000000 bytes (eA.x an infinity, kept through the mad); 8-byte
  // elements from index 0x400000.
  runner.Check(Make(37, 0, false, false, false, 0x400000, 0x7FFFFF, 0b00001, 0x3F800000), "8-byte element at 2^32");
}

// An export past the end of a small view of shared memory changes nothing
// in it (the view bounds the stores).
TEST(DXBCMemoryExport, PastTheViewChangesNothing) {
  ExportRunner runner;
  std::vector<uint32_t> memory(64);
  for (uint32_t k = 0; k < 64; ++k) memory[k] = 0x5A000000u | k;
  // Base word 60: the first element past the 64 words, by element size.
  const uint32_t cases[][2] = {{38, 1}, {36, 4}, {24, 8}, {2, 16}};
  for (const auto& [format, index] : cases) {
    Export e = Make(format, 0, false, true, false, index, 100, 0b00111, 60);
    for (ShaderType type : {ShaderType::kVertex, ShaderType::kPixel}) {
      EXPECT_EQ(runner.Run(type, e, memory), memory) << "format " << format;
    }
  }
}

// Exports before a kill reach memory; an alloc flushes too.
TEST(DXBCMemoryExport, KillAndAllocFlush) {
  ExportRunner runner;
  Export e = Make(38, 0, false, false, false, 1, 8, 0b00011);
  std::vector<uint32_t> memory(kMemoryWords, 0);
  std::vector<uint32_t> expected = memory;
  Model(e, expected);
  EXPECT_EQ(runner.Run(ShaderType::kPixel, e, memory, true, true), expected) << "kill";
  EXPECT_EQ(runner.Run(ShaderType::kVertex, e, memory, true, false, true), expected) << "alloc (vertex)";
  EXPECT_EQ(runner.Run(ShaderType::kPixel, e, memory, true, false, true), expected) << "alloc (pixel)";
}

}  // namespace
}  // namespace qel::gpu

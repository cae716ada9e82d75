// The emitted conversions run in compute shaders on vkd3d over lavapipe:
// 20e4 depth decoding over every 24-bit encoding, encoding (rounding to
// nearest even and the round trip), and the piecewise-linear gamma curve
// over every 8-bit and 10-bit value, against references computed here from
// the formats' definitions and against the GPU core's own conversions.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/core/formats.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_reader.h"
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"

namespace qel::gpu {
namespace {

using d3d12::testing::D3D12Harness;
using d3d12::testing::RootParameter;

// A compute shader of 64-thread groups over 262144 x N values: r1.x is the
// word of the raw UAV at the thread's index, r2.x is stored back there;
// `body` emits the conversion (r3 is scratch).
template <typename Body>
std::vector<uint8_t> ConversionShader(Body body) {
  std::vector<uint32_t> tokens = {dxbc::D3D10_SB_TOKENIZED_PROGRAM_VERSION_TOKEN(dxbc::D3D11_SB_COMPUTE_SHADER, 5, 1),
                                  0};
  DXBCStatistics statistics{};
  DXBCCodeWriter w(tokens, statistics);
  body(w);
  tokens[1] = uint32_t(tokens.size());
  std::vector<uint8_t> bytes(tokens.size() * 4);
  std::memcpy(bytes.data(), tokens.data(), bytes.size());
  auto program = ReadDXBCProgram(bytes);
  EXPECT_TRUE(program.has_value()) << (program ? "" : program.error().message);
  if (!program) return {};
  std::string text = DisassembleDXBCProgram(*program);
  // The body's lines, after the version line.
  text = text.substr(text.find('\n') + 1);
  std::string source =
      ".isgn\n.osgn\ncs_5_1\ndcl_globalFlags refactoringAllowed\ndcl_uav_raw U0[0:0], space=0\n"
      "dcl_input vThreadID.xy\ndcl_temps 4\ndcl_thread_group 64, 1, 1\n"
      "imad r0.x, vThreadID.y, l(262144), vThreadID.x\nishl r0.y, r0.x, l(2)\nld_raw r1.x, r0.y, U0[0].xxxx\n" +
      text + "store_raw U0[0].x, r0.y, r2.xxxx\nret\n.stat\n";
  auto container = AssembleDXBC(source);
  EXPECT_TRUE(container.has_value()) << (container ? "" : container.error().message) << "\n" << source;
  if (!container) return {};
  EXPECT_EQ(d3d12::testing::CheckDXBCContainer(*container), "");
  return *container;
}

std::vector<uint32_t> RunConversion(const std::vector<uint8_t>& shader, std::vector<uint32_t> values) {
  static auto harness = D3D12Harness::Create();
  EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
  if (!harness || shader.empty()) return {};
  uint32_t rows = uint32_t((values.size() + 262143) / 262144);
  values.resize(size_t(rows) * 262144, 0);
  std::vector<RootParameter> parameters = {{RootParameter::Type::kUnorderedAccess, 0, 0, values}};
  auto result = (*harness)->Dispatch(shader, parameters, 4096, rows);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
  if (!result || result->empty()) return {};
  return (*result)[0];
}

// 20e4: 4-bit exponent of bias 15, 20-bit mantissa; exponent 0 denormal.
double Depth20e4Value(uint32_t code) {
  uint32_t exponent = (code >> 20) & 0xF, mantissa = code & 0xFFFFF;
  if (!exponent) return std::ldexp(double(mantissa), -34);
  return std::ldexp(1.0 + std::ldexp(double(mantissa), -20), int(exponent) - 15);
}

// The code nearest to a value of 0 to 2 - 2^-19, ties to the even code.
uint32_t Depth20e4Nearest(double value) {
  if (value < std::ldexp(1.0, -14)) return uint32_t(std::nearbyint(std::ldexp(value, 34)));
  int exponent;
  std::frexp(value, &exponent);  // value = f * 2^exponent, f in [0.5, 1)
  uint32_t biased = uint32_t(exponent - 1 + 15);
  double mantissa = std::nearbyint((std::ldexp(value, -(exponent - 1)) - 1.0) * 1048576.0);
  return (biased << 20) + uint32_t(mantissa);
}

TEST(DXBCConversion, Depth20e4DecodesEveryEncoding) {
  auto shader = ConversionShader([](DXBCCodeWriter& w) {
    DXBCShaderTranslator::EmitDepth20e4ToFloat32(w, DXBCDestOperand::Temp(2, 0b0001), 1, 0, 0, 3, 0, 3, 1, false);
  });
  std::vector<uint32_t> codes(1u << 24);
  for (uint32_t i = 0; i < codes.size(); ++i) codes[i] = i;
  auto out = RunConversion(shader, codes);
  ASSERT_GE(out.size(), codes.size());
  uint32_t failures = 0;
  for (uint32_t code = 0; code < (1u << 24) && failures < 10; ++code) {
    float expected = float(Depth20e4Value(code));
    uint32_t core = std::bit_cast<uint32_t>(xenos::DecodeDepthFloat24(code));
    if (out[code] != std::bit_cast<uint32_t>(expected) || out[code] != core) {
      ADD_FAILURE() << "code 0x" << std::hex << code << ": 0x" << out[code] << ", expected 0x"
                    << std::bit_cast<uint32_t>(expected) << ", the core's decoder 0x" << core;
      ++failures;
    }
  }
  // Half range: every value halved (the shader then maps 0-0.5).
  auto half = ConversionShader([](DXBCCodeWriter& w) {
    DXBCShaderTranslator::EmitDepth20e4ToFloat32(w, DXBCDestOperand::Temp(2, 0b0001), 1, 0, 0, 3, 0, 3, 1, true);
  });
  std::vector<uint32_t> some = {0, 1, 0xFFFFF, 0x100000, 0x7ABCDE, 0xFFFFFF};
  auto halved = RunConversion(half, some);
  ASSERT_GE(halved.size(), some.size());
  for (size_t i = 0; i < some.size(); ++i) {
    EXPECT_EQ(halved[i], std::bit_cast<uint32_t>(float(Depth20e4Value(some[i]) * 0.5))) << std::hex << some[i];
  }
}

TEST(DXBCConversion, Depth20e4EncodesToNearestEven) {
  auto shader = ConversionShader([](DXBCCodeWriter& w) {
    DXBCShaderTranslator::EmitFloat32ToDepth20e4(w, 2, 0, 1, 0, 3, 0, true, false);
  });
  // Every code's value in 0..1 encodes back to the code; the midpoint to the
  // next code encodes to the even one of the two (a mantissa of all ones
  // carries into the exponent).
  constexpr uint32_t kOne = 15u << 20;  // the code of 1.0
  std::vector<uint32_t> inputs;
  std::vector<uint32_t> expected;
  for (uint32_t code = 0; code <= kOne; ++code) {
    inputs.push_back(std::bit_cast<uint32_t>(float(Depth20e4Value(code))));
    expected.push_back(code);
    if (code < kOne) {
      double midpoint = (Depth20e4Value(code) + Depth20e4Value(code + 1)) * 0.5;
      inputs.push_back(std::bit_cast<uint32_t>(float(midpoint)));
      expected.push_back(Depth20e4Nearest(midpoint));
      EXPECT_EQ(expected.back() & 1, 0u);
    }
  }
  auto out = RunConversion(shader, inputs);
  ASSERT_GE(out.size(), inputs.size());
  uint32_t failures = 0;
  for (size_t i = 0; i < inputs.size() && failures < 10; ++i) {
    uint32_t core = xenos::EncodeDepthFloat24(std::bit_cast<float>(inputs[i]), true);
    if (out[i] != expected[i] || out[i] != core) {
      ADD_FAILURE() << "input 0x" << std::hex << inputs[i] << ": 0x" << out[i] << ", expected 0x" << expected[i]
                    << ", the core's encoder 0x" << core;
      ++failures;
    }
  }
}

// Truncating encoding against the core's encoder, over the values of 0 to 1
// that lie between codes (the three dropped bits not all zero), the
// boundaries and values outside the range.
TEST(DXBCConversion, Depth20e4TruncatesAsTheCore) {
  auto shader = ConversionShader([](DXBCCodeWriter& w) {
    DXBCShaderTranslator::EmitFloat32ToDepth20e4(w, 2, 0, 1, 0, 3, 0, false, false);
  });
  std::vector<uint32_t> inputs = {std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(1.0f),
                                  std::bit_cast<uint32_t>(std::ldexp(1.0f, -14)),
                                  std::bit_cast<uint32_t>(std::ldexp(1.0f, -15)), 0x387FFFFFu, 0x00000001u};
  for (uint32_t bits = 0x00800000u; bits < 0x3F800000u; bits += 0x1003u) inputs.push_back(bits);
  auto out = RunConversion(shader, inputs);
  ASSERT_GE(out.size(), inputs.size());
  uint32_t failures = 0;
  for (size_t i = 0; i < inputs.size() && failures < 10; ++i) {
    uint32_t core = xenos::EncodeDepthFloat24(std::bit_cast<float>(inputs[i]), false);
    if (out[i] != core) {
      ADD_FAILURE() << "input 0x" << std::hex << inputs[i] << ": 0x" << out[i] << ", the core's encoder 0x" << core;
      ++failures;
    }
  }
}

// The piecewise-linear gamma curve in 8-bit gamma units G and 10-bit linear
// units L: L = G, 2G - 64, 4G - 256, 8G - 1024 on the four pieces, plus the
// rounding term trunc(L / 2^(10 - piece)) that lifts the top of the curve to
// 1023.
uint32_t ReferenceLinear(uint32_t g) {
  uint32_t l, shift;
  if (g < 64) {
    l = g, shift = 10;
  } else if (g < 96) {
    l = 2 * g - 64, shift = 9;
  } else if (g < 192) {
    l = 4 * g - 256, shift = 8;
  } else {
    l = 8 * g - 1024, shift = 7;
  }
  return l + (l >> shift);
}
// G = L, L/2 + 32, L/4 + 64, L/8 + 128 (truncated) on the pieces of L.
uint32_t ReferenceGamma(uint32_t l) {
  if (l < 64) return l;
  if (l < 128) return l / 2 + 32;
  if (l < 512) return l / 4 + 64;
  return l / 8 + 128;
}

TEST(DXBCConversion, GammaToLinearOverEveryByte) {
  auto shader = ConversionShader([](DXBCCodeWriter& w) {
    DXBCShaderTranslator::EmitGammaToLinear(w, 2, 0, 1, 0, false, 3, 0, 3, 1);
  });
  std::vector<uint32_t> inputs;
  for (uint32_t g = 0; g < 256; ++g) inputs.push_back(std::bit_cast<uint32_t>(float(g) / 255.0f));
  // Not pre-saturated: below 0 and above 1 clamp.
  inputs.push_back(std::bit_cast<uint32_t>(-0.5f));
  inputs.push_back(std::bit_cast<uint32_t>(1.5f));
  auto out = RunConversion(shader, inputs);
  ASSERT_GE(out.size(), inputs.size());
  for (uint32_t g = 0; g < 256; ++g) {
    float linear = std::bit_cast<float>(out[g]);
    EXPECT_EQ(std::lround(double(linear) * 1023.0), long(ReferenceLinear(g))) << "gamma " << g;
    // The core's curve from 8-bit to 10-bit steps.
    EXPECT_EQ(out[g], std::bit_cast<uint32_t>(xenos::EncodePWLGamma(float(g) / 255.0f))) << "gamma " << g;
  }
  EXPECT_EQ(std::lround(std::bit_cast<float>(out[191]) * 1023.0), 509);
  EXPECT_EQ(std::lround(std::bit_cast<float>(out[192]) * 1023.0), 516);
  EXPECT_EQ(std::bit_cast<float>(out[256]), 0.0f);
  EXPECT_EQ(std::bit_cast<float>(out[257]), 1.0f);
}

TEST(DXBCConversion, LinearToGammaOverEveryTenBitValue) {
  auto shader = ConversionShader([](DXBCCodeWriter& w) {
    DXBCShaderTranslator::EmitLinearToGamma(w, 2, 0, 1, 0, 3, 0, 3, 1);
  });
  std::vector<uint32_t> inputs;
  for (uint32_t l = 0; l < 1024; ++l) inputs.push_back(std::bit_cast<uint32_t>(float(l) / 1023.0f));
  auto out = RunConversion(shader, inputs);
  ASSERT_GE(out.size(), inputs.size());
  for (uint32_t l = 0; l < 1024; ++l) {
    long gamma = std::lround(double(std::bit_cast<float>(out[l])) * 255.0);
    // The truncation works on a float product: a value exactly on a step
    // may land one unit lower.
    long expected = long(ReferenceGamma(l));
    EXPECT_TRUE(gamma == expected || gamma == expected - 1) << "linear " << l << ": " << gamma << ", expected " << expected;
    // The core's curve from 10-bit to 8-bit steps.
    EXPECT_EQ(out[l], std::bit_cast<uint32_t>(xenos::DecodePWLGamma(float(l) / 1023.0f))) << "linear " << l;
  }
  EXPECT_EQ(std::lround(std::bit_cast<float>(out[1023]) * 255.0), 255);
  EXPECT_EQ(std::lround(std::bit_cast<float>(out[300]) * 255.0), 139);
}

// 7e3: every 10-bit value decodes to its value, and every float of a
// sweep encodes to the nearest 7e3 value (ties to even), with the edge
// values exactly.
double Float7e3Value(uint32_t code) {
  uint32_t exponent = (code >> 7) & 7, mantissa = code & 0x7F;
  if (!exponent) return std::ldexp(double(mantissa), -9);
  return std::ldexp(1.0 + mantissa / 128.0, int(exponent) - 3);
}

TEST(DXBCConversion, Float7e3BothWays) {
  auto decode = ConversionShader([](DXBCCodeWriter& w) {
    // The field at bit 10, the exponent scratch being the source.
    DXBCShaderTranslator::EmitFloat7e3ToFloat32(w, DXBCDestOperand::Temp(2, 0b0001), 1, 0, 10, 1, 0, 3, 0);
  });
  std::vector<uint32_t> codes(1024);
  for (uint32_t i = 0; i < 1024; ++i) codes[i] = (i << 10) | 0x3FF | (0x3FFu << 20);
  auto decoded = RunConversion(decode, codes);
  ASSERT_GE(decoded.size(), codes.size());
  for (uint32_t code = 0; code < 1024; ++code) {
    EXPECT_EQ(decoded[code], std::bit_cast<uint32_t>(float(Float7e3Value(code)))) << "code 0x" << std::hex << code;
    EXPECT_EQ(decoded[code], std::bit_cast<uint32_t>(xenos::Decode7e3(code))) << "the core's decoder, code 0x"
                                                                             << std::hex << code;
  }

  auto encode = ConversionShader([](DXBCCodeWriter& w) {
    DXBCShaderTranslator::EmitFloat32To7e3(w, 2, 0, 1, 0, 3, 0);
  });
  // The edge values, then a sweep of floats in and around the range.
  struct Edge {
    uint32_t bits;
    uint32_t code;
  };
  std::vector<Edge> edges = {
      {std::bit_cast<uint32_t>(0.0f), 0x000},        {std::bit_cast<uint32_t>(0.25f), 0x080},
      {std::bit_cast<uint32_t>(1.0f), 0x180},        {std::bit_cast<uint32_t>(31.875f), 0x3FF},
      {std::bit_cast<uint32_t>(0.125f), 0x040},      {std::bit_cast<uint32_t>(std::ldexp(1.0f, -9)), 0x001},
      {std::bit_cast<uint32_t>(1.00390625f), 0x180}, {std::bit_cast<uint32_t>(1.01171875f), 0x182},
      {std::bit_cast<uint32_t>(0.3f), 0x09A},        {std::bit_cast<uint32_t>(-1.0f), 0x000},
      {0x7FC00000u, 0x000},                          {std::bit_cast<uint32_t>(40.0f), 0x3FF},
      {0x7F800000u, 0x3FF},
  };
  std::vector<uint32_t> inputs;
  for (const Edge& edge : edges) inputs.push_back(edge.bits);
  size_t sweep_start = inputs.size();
  for (uint32_t k = 0; k < 200000; ++k) inputs.push_back(std::bit_cast<uint32_t>(float(k) * (32.0f / 200000.0f)));
  auto encoded = RunConversion(encode, inputs);
  ASSERT_GE(encoded.size(), inputs.size());
  for (size_t k = 0; k < edges.size(); ++k) {
    EXPECT_EQ(encoded[k], edges[k].code) << "float bits 0x" << std::hex << edges[k].bits;
  }
  uint32_t failures = 0;
  for (size_t k = sweep_start; k < inputs.size() && failures < 10; ++k) {
    double value = std::min(double(std::bit_cast<float>(inputs[k])), 31.875);
    // The nearest code, ties to the even one.
    uint32_t best = 0;
    for (uint32_t code = 1; code < 1024; ++code) {
      double d = std::fabs(Float7e3Value(code) - value), b = std::fabs(Float7e3Value(best) - value);
      if (d < b || (d == b && !(code & 1))) best = code;
    }
    if (encoded[k] != best) {
      ADD_FAILURE() << "value " << value << ": 0x" << std::hex << encoded[k] << ", expected 0x" << best;
      ++failures;
    }
  }
}

}  // namespace
}  // namespace qel::gpu

// The arithmetic of the render back end inside pixel shaders, run on
// lavapipe in compute shaders built with the translator's own emitters and
// compared with references written here: the coverage remapping, the EDRAM
// addresses, the depth and stencil test, and the color formats and blending.
// Lavapipe has no fragment shader interlock, so the pixel shaders that use
// these emitters are only validated (spirv_interlock_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glslang/SPIRV/GLSL.std.450.h>

#include "gpu/core/formats.h"
#include "gpu/vulkan/spirv_builder.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/storage_compute_rig.h"
#include "gpu/vulkan/tests/lavapipe.h"

namespace qel::gpu::vulkan {
namespace {

using T = SPIRVShaderTranslator;

// The bits pass through unchanged in both directions, so -0 stays 0x80000000 and a NaN keeps its
// payload. Inputs and expected values therefore reach the storage buffers exactly; 1.0f becomes
// 0x3F800000.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
float Float(uint32_t v) { return std::bit_cast<float>(v); }
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// 32-bit words from a fixed seed.
class Random {
 public:
  // The C++ standard fixes the sequence of this engine for a given seed, so the same seed yields
  // the same words in each run.
  explicit Random(uint32_t seed) : engine_(seed) {}
  // The result type of the engine may be wider than 32 bits, but its values fit in 32, so the cast
  // loses nothing.
  uint32_t operator()() { return uint32_t(engine_()); }

 private:
  std::mt19937 engine_;
};

// A compute shader with one invocation per case: buffer 0 holds the cases'
// input words (`in_stride` each) followed by their outputs (`out_stride`
// each); buffer 1 is an EDRAM-shaped block.
class ComputeShader {
 public:
  // Emits the module header, the two buffers and the start of main, and leaves the builder inside
  // main. In, Out and the translator's emitters then append to that function. Finish closes it, so
  // the whole test body has to be emitted between the two.
  ComputeShader(uint32_t count, uint32_t in_stride, uint32_t out_stride)
      : count_(count), in_stride_(in_stride), out_stride_(out_stride) {
    b.addCapability(spv::CapabilityShader);
    glsl = b.import("GLSL.std.450");
    b.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
    // Out compares type ids with `u`; this works because the builder returns one id for each
    // scalar type.
    u = b.makeUintType(32);
    i = b.makeIntType(32);
    f = b.makeFloatType(32);
    // Descriptor sets 0 and 1 each hold one buffer at binding 0. The stride, offset and block
    // decorations are required for a storage buffer and make word k sit at byte 4 * k.
    for (uint32_t set = 0; set < 2; ++set) {
      spv::Id array = b.makeRuntimeArray(u);
      b.addDecoration(array, spv::DecorationArrayStride, 4);
      spv::Id block = b.makeStructType({array}, set ? "Edram" : "Io");
      b.addMemberName(block, 0, "words");
      b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
      b.addDecoration(block, spv::DecorationBlock);
      buffers[set] = b.createVariable(spv::NoPrecision, spv::StorageClassStorageBuffer, block, set ? "edram" : "io");
      b.addDecoration(buffers[set], spv::DecorationDescriptorSet, int(set));
      b.addDecoration(buffers[set], spv::DecorationBinding, 0);
    }
    id_var_ = b.createVariable(spv::NoPrecision, spv::StorageClassInput, b.makeVectorType(u, 3), "gl_GlobalInvocationID");
    b.addDecoration(id_var_, spv::DecorationBuiltIn, spv::BuiltInGlobalInvocationId);
    spv::Block* entry = nullptr;
    main_ = b.makeFunctionEntry(spv::NoPrecision, b.makeVoidType(), "main", {}, {}, {}, &entry);
    // The invocation number is read once at the start of main, so the id is usable in all code
    // emitted later, including inside branches.
    index = b.createCompositeExtract(b.createLoad(id_var_, spv::NoPrecision), u, 0);
  }

  // Address of word k of this invocation's record: base + index * stride + k. With 10 cases, 6
  // input and 10 output words, output 2 of case 3 is word 60 + 30 + 2 = 92. Nothing checks k
  // against the stride; too large a k lands in the next record.
  spv::Id Word(uint32_t base, uint32_t stride, uint32_t k) {
    spv::Id at = b.createBinOp(spv::OpIAdd, u, b.createBinOp(spv::OpIMul, u, index, b.makeUintConstant(stride)),
                               b.makeUintConstant(base + k));
    return b.AccessChain(spv::StorageClassStorageBuffer, u, buffers[0],
                         {b.makeIntConstant(0), b.createUnaryOp(spv::OpBitcast, i, at)});
  }
  spv::Id In(uint32_t k) { return b.createLoad(Word(0, in_stride_, k), spv::NoPrecision); }
  spv::Id InF(uint32_t k) { return b.createUnaryOp(spv::OpBitcast, f, In(k)); }
  // Booleans travel as words; any value other than 0 counts as true.
  spv::Id InBool(uint32_t k) { return b.createBinOp(spv::OpINotEqual, b.makeBoolType(), In(k), b.makeUintConstant(0)); }
  // Takes n consecutive words starting at k as floats.
  spv::Id InVec(uint32_t k, uint32_t n) {
    std::vector<spv::Id> parts;
    for (uint32_t c = 0; c < n; ++c) parts.push_back(InF(k + c));
    return b.createCompositeConstruct(b.makeVectorType(f, int(n)), parts);
  }
  // A value that is not unsigned is stored by its bits, so floats are compared exactly later. It
  // must be a 32-bit scalar: a bool has no bit pattern in SPIR-V and cannot be bitcast.
  void Out(uint32_t k, spv::Id value) {
    if (b.getTypeId(value) != u) value = b.createUnaryOp(spv::OpBitcast, u, value);
    b.createStore(value, Word(count_ * in_stride_, out_stride_, k));
  }
  // The components are extracted as floats, so `vec` has to be a float vector of at least n
  // components.
  void OutVec(uint32_t k, spv::Id vec, uint32_t n) {
    for (uint32_t c = 0; c < n; ++c) Out(k + c, b.createCompositeExtract(vec, f, c));
  }

  // Ends main and serializes the module. It is to be called once, after the last Out, because code
  // emitted afterwards would follow the return.
  std::vector<uint32_t> Finish() {
    b.makeReturn(false);
    // With one invocation per workgroup, the number of groups dispatched equals the number of
    // cases.
    b.addExecutionMode(main_, spv::ExecutionModeLocalSize, 1, 1, 1);
    // Before SPIR-V 1.4 the entry point lists only its input and output variables, so the storage
    // buffers are not named here.
    b.addEntryPoint(spv::ExecutionModelGLCompute, main_, "main")->addIdOperand(id_var_);
    std::vector<unsigned int> words;
    b.dump(words);
    return std::vector<uint32_t>(words.begin(), words.end());
  }

  // 0x00010300 is SPIR-V 1.3, where the StorageBuffer storage class is part of the core.
  SPIRVBuilder b{0x00010300};
  spv::Id glsl, u, i, f, index;
  // Index 1 is the EDRAM block that the depth test passes to the emitter; index 0 is the one that
  // In and Out use.
  spv::Id buffers[2];

 private:
  // These are fixed at construction because the outputs start right after count * in_stride input
  // words. They have to match the values given to Run.
  uint32_t count_, in_stride_, out_stride_;
  spv::Id id_var_;
  spv::Function* main_;
};

class SpirvInterlockLavapipe : public testing::LavapipeTest {
 protected:
  // Runs the shader over `inputs` (count x in_stride words) and `edram`;
  // returns the outputs, count x out_stride words.
  std::vector<uint32_t> Run(ComputeShader& shader, const std::vector<uint32_t>& inputs, uint32_t count,
                            uint32_t out_stride, std::vector<uint32_t>* edram = nullptr) {
    // This closes the module, so one ComputeShader serves for one Run.
    std::vector<uint32_t> spirv = shader.Finish();
    std::vector<testing::StorageBufferContents> buffers(2);
    buffers[0].words = inputs;
    // The output area is filled with a marker, so that a word the shader never stores shows up as
    // 0xDEADBEEF instead of as a plausible zero.
    buffers[0].words.resize(inputs.size() + size_t(count) * out_stride, 0xDEADBEEF);
    // The module declares set 1 in each test, so a small zero block is bound when the caller has
    // no EDRAM contents.
    buffers[1].words = edram ? *edram : std::vector<uint32_t>(4, 0);
    std::string error;
    // An ASSERT needs a function that returns void, so a failed run is recorded here and the
    // function still returns count * out_stride words.
    EXPECT_TRUE(testing::RunStorageCompute(*device_, spirv, buffers, {}, count, 1, &error)) << error;
    // Copies the block back, so the caller sees the shader's writes in the same vector that
    // supplied the initial contents.
    if (edram) *edram = buffers[1].words;
    return std::vector<uint32_t>(buffers[0].words.begin() + inputs.size(), buffers[0].words.end());
  }
};

// Counts differences and reports the first few.
class Mismatches {
 public:
  // The count belongs to the object, so a test that makes a new object for each variant gets a
  // fresh limit of 25 messages for it. Further differences are counted but not printed; the test
  // has failed by then.
  void Check(uint32_t actual, uint32_t expected, const std::string& what) {
    if (actual == expected) return;
    if (count_++ < 25) ADD_FAILURE() << fmt::format("{}: expected {:08X}, got {:08X}", what, expected, actual);
  }
  // Floats: equal bits, or both NaN; with `zero_sign_free` also zeros of
  // either sign (a clamp of -0 to [0, x] may give either).
  void CheckFloat(uint32_t actual, float expected, const std::string& what, bool zero_sign_free = false) {
    // The payload and sign of a NaN result are not fixed by SPIR-V, so two NaNs count as equal
    // whatever their bits.
    if (std::isnan(expected) && std::isnan(Float(actual))) return;
    if (zero_sign_free && expected == 0.0f && Float(actual) == 0.0f) return;
    // Any other pair is compared by bits, so without `zero_sign_free` a -0 in place of +0 is an
    // error.
    Check(actual, Bits(expected), what + fmt::format(" ({} vs {})", Float(actual), expected));
  }

 private:
  int count_ = 0;
};

// ---- Coverage and addresses ------------------------------------------------------

// Coverage in guest sample order, from the host mask bits.
uint32_t ReferenceCoverage(uint32_t host, uint32_t msaa, bool native_2x) {
  auto bit = [&](uint32_t b) { return (host >> b) & 1; };
  // With native 2x the two bits change places: host 01 becomes guest 10. Otherwise the host mask
  // has four samples, of which bits 0 and 2 stand for the guest's two: host 0100 becomes guest 10.
  if (msaa == 1) return native_2x ? (bit(1) | bit(0) << 1) : (bit(0) | bit(2) << 1);
  // At 4x samples 1 and 2 change places, so host 0010 becomes guest 0100. The bits above the four
  // samples are kept, as they are without multisampling.
  if (msaa == 2) return (host & ~6u) | bit(2) << 1 | bit(1) << 2;
  return host;
}

// The word of a sample: tiles of 80 x 16 (32 bits) or 40 x 16 (64 bits)
// samples scaled, the depth buffer's tile halves exchanged.
uint32_t ReferenceSampleWord(uint32_t xs, uint32_t ys, uint32_t base, uint32_t pitch, bool bpp64, bool depth,
                             uint32_t sx, uint32_t sy) {
  // A tile holds 80 * 16 = 1280 words unscaled. At 64 bits it has half as many samples across but
  // two words for each, so the word count is the same.
  const uint32_t tile_w = (bpp64 ? 40 : 80) * sx, tile_h = 16 * sy, tile_words = 1280 * sx * sy;
  uint32_t ix = xs % tile_w;
  // Adding half a tile modulo the width exchanges the halves: unscaled column 5 becomes 45, and 45
  // becomes 5.
  if (depth) ix = (ix + tile_w / 2) % tile_w;
  // The pitch counts the words of one row of 32-bit tiles. A 64-bit surface of the same width
  // needs twice as many tiles, hence the factor 2.
  uint32_t row_of_tiles = (ys / tile_h) * pitch * (bpp64 ? 2 : 1);
  uint32_t word = base + row_of_tiles + (xs / tile_w) * tile_words + (ys % tile_h) * 80 * sx + ix * (bpp64 ? 2 : 1);
  // 2621440 is 2048 tiles of 1280 words. A depth address past that end starts again at 0; the
  // color offset is left as it is.
  return depth ? word % (sx * sy * 2621440) : word;
}

TEST_F(SpirvInterlockLavapipe, CoverageAndEdramAddresses) {
  struct Config {
    bool native_2x;
    uint32_t sx, sy;
  };
  // Both 2x mappings are run unscaled, then an equal scale and an unequal one, where swapping the
  // horizontal and vertical factors would show.
  for (const Config& config : {Config{true, 1, 1}, Config{false, 1, 1}, Config{true, 2, 2}, Config{false, 3, 1}}) {
    SCOPED_TRACE(fmt::format("native 2x {}, scale {} x {}", config.native_2x, config.sx, config.sy));
    // In: host mask, msaa, x, y, pitch, depth base. Out: coverage, depth,
    // color 32bpp and 64bpp offsets, sample addresses 1-3 for 32 and 64bpp.
    constexpr uint32_t kIn = 6, kOut = 10;
    std::vector<uint32_t> inputs;
    Random random(7);
    uint32_t count = 0;
    auto add = [&](uint32_t mask, uint32_t msaa, uint32_t x, uint32_t y, uint32_t pitch, uint32_t base) {
      inputs.insert(inputs.end(), {mask, msaa, x, y, pitch, base});
      ++count;
    };
    // These two rows must stay first: the literal expectations below read them as cases 0 and 1.
    add(1, 0, 85, 20, 20480, 0);
    add(1, 0, 45, 3, 20480, 0);
    for (uint32_t mask = 0; mask < 16; ++mask) {
      // The copy of the mask shifted by 7 fills bits above the samples. It shows that they survive
      // at 1x and 4x and are dropped at 2x.
      for (uint32_t msaa = 0; msaa < 3; ++msaa) add(mask | (mask << 7), msaa, mask * 37, mask * 11, 1280 * 8, 0);
    }
    for (uint32_t n = 0; n < 300; ++n) {
      uint32_t pitch = (random() % 20 + 1) * 1280 * config.sx * config.sy;
      // Every seventh base is 2040 tiles, only eight short of the end, so many of these depth
      // addresses run past it and test the wrap.
      uint32_t base = (n % 7 == 0 ? 2040 : random() % 2048) * 1280 * config.sx * config.sy;
      add(random() & 15, random() % 3, random() % (1280 * config.sx), random() % (720 * config.sy), pitch, base);
    }
    ComputeShader s(count, kIn, kOut);
    s.Out(0, T::EmitFsiCoverageFromHostMask(s.b, s.In(0), s.In(1), config.native_2x));
    T::FsiEdramAddresses a =
        T::EmitFsiEdramAddressesOf(s.b, s.In(2), s.In(3), s.In(1), s.In(4), s.In(5), config.sx, config.sy, true);
    s.Out(1, a.depth_address);
    s.Out(2, a.color_offset_32bpp);
    s.Out(3, a.color_offset_64bpp);
    // With an address of 0 the emitter returns the bare distance from sample 0. That depends on no
    // input, so checking one case is enough.
    spv::Id zero = s.b.makeIntConstant(0);
    for (uint32_t sample = 1; sample < 4; ++sample) {
      // Samples 1 to 3 go to outputs 4 to 6 for 32 bits and to 7 to 9 for 64 bits.
      s.Out(3 + sample, T::EmitEdramSampleAddressOf(s.b, zero, sample, s.b.makeBoolConstant(false), config.sx));
      s.Out(6 + sample, T::EmitEdramSampleAddressOf(s.b, zero, sample, s.b.makeBoolConstant(true), config.sx));
    }
    std::vector<uint32_t> out = Run(s, inputs, count, kOut);
    // The indexing below relies on this size, so the test stops here if it is wrong.
    ASSERT_EQ(out.size(), size_t(count) * kOut);
    if (config.sx == 1 && config.sy == 1) {
      // Worked out by hand for pixel (85, 20). Color is 20480 + 1280 + 320 + 5 = 22085, and depth
      // has column 45 instead of 5, so 22125. At 64 bits it is 2 * 20480 + 2 * 1280 + 320 + 5 * 2
      // = 43850.
      EXPECT_EQ(out[2], 22085u);
      EXPECT_EQ(out[1], 22125u);
      EXPECT_EQ(out[3], 43850u);
      // For pixel (45, 3), color is 3 * 80 + 45 = 285 and depth has column 5, so 245. At 64 bits
      // the pixel is in the second tile: 1280 + 240 + 5 * 2 = 1530.
      EXPECT_EQ(out[kOut + 2], 285u);
      EXPECT_EQ(out[kOut + 1], 245u);
      EXPECT_EQ(out[kOut + 3], 1530u);
    }
    Mismatches m;
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t* in = &inputs[c * kIn];
      const uint32_t* o = &out[c * kOut];
      std::string what = fmt::format("mask {:X} msaa {} pixel ({}, {})", in[0], in[1], in[2], in[3]);
      m.Check(o[0], ReferenceCoverage(in[0], in[1], config.native_2x), what + " coverage");
      // The reference works in samples: 2x doubles the rows only, 4x doubles the columns too. This
      // gives the first sample of the pixel.
      uint32_t xs = in[2] << (in[1] >= 2 ? 1 : 0), ys = in[3] << (in[1] >= 1 ? 1 : 0);
      m.Check(o[1], ReferenceSampleWord(xs, ys, in[5], in[4], false, true, config.sx, config.sy), what + " depth");
      // The shader returns color as an offset without a base, so the reference takes 0 where depth
      // takes in[5].
      m.Check(o[2], ReferenceSampleWord(xs, ys, 0, in[4], false, false, config.sx, config.sy), what + " color");
      m.Check(o[3], ReferenceSampleWord(xs, ys, 0, in[4], true, false, config.sx, config.sy), what + " 64bpp color");
    }
    // Samples 1-3: one row down, one column right, both.
    for (bool bpp64 : {false, true}) {
      // A row is 80 words for both sizes, since 40 samples of two words are as long as 80 of one.
      // Only the column step changes.
      uint32_t row = 80 * config.sx, column = bpp64 ? 2 : 1;
      EXPECT_EQ(out[bpp64 ? 7 : 4], row);
      EXPECT_EQ(out[bpp64 ? 8 : 5], column);
      EXPECT_EQ(out[bpp64 ? 9 : 6], row + column);
    }
  }
}

// ---- Depth and stencil -------------------------------------------------------------

struct DepthCase {
  // Flag bits used by the reference: 15 selects float24 depth, 23 turns the test on, 24 to 26 pass
  // less, equal and greater, 27 writes depth, 28 turns stencil on and 29 allows the early store.
  // Bits 13 and 14 repeat `msaa`, which is log2 of the sample count.
  uint32_t flags, msaa;
  float depth, ddx, ddy;
  uint32_t front;
  float poly[4];  // front scale, back scale, front offset, back offset
  // In x, bits 0-7 are the reference value, 8-15 the read mask and 16-23 the write mask. In y,
  // bits 0-2 are the comparison, followed by three 3-bit operations: stencil fail at 3, pass at 6,
  // depth fail at 9.
  uint32_t stencil[4];  // front x, y, back x, y
  uint32_t coverage;
  // Depth is in the upper 24 bits and stencil in the lower 8.
  uint32_t old[4];
};

struct DepthVariant {
  const char* name;
  // These options are fixed while the shader is emitted, so each variant needs its own module,
  // whereas the fields of DepthCase are read at run time.
  bool writes_depth, early, early_store_possible, may_be_zero, native_2x;
};

struct DepthResult {
  // Bits 0 to 3 are the samples that survive. Bits 4 to 7 mark samples whose changed word has not
  // been stored yet; that word is in `deferred`.
  uint32_t coverage;
  uint32_t deferred[4];
  uint32_t edram[4];
};

// NaN needs its own test, because std::max(v, 0.0f) returns v when the comparison with NaN is
// false.
float NClamp01(float v) { return std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f); }

// Follows one pixel: polygon offset first, then for each covered sample its depth, the comparison,
// the stencil operation and the store or its deferral. Each sample starts from its old word and
// affects only its own bits and words.
DepthResult ReferenceDepthStencil(const DepthCase& c, const DepthVariant& v) {
  DepthResult r{c.coverage, {}, {c.old[0], c.old[1], c.old[2], c.old[3]}};
  // With the test off, coverage and EDRAM stay as they were and the deferred words stay 0.
  if (!(c.flags & (1u << 23))) return r;
  if (v.may_be_zero && !c.coverage) return r;
  const bool front = c.front != 0;
  const uint32_t sx = front ? c.stencil[0] : c.stencil[2], sy = front ? c.stencil[1] : c.stencil[3];
  const uint32_t reference = sx & 0xFF, read_mask = (sx >> 8) & 0xFF, write_mask = (sx >> 16) & 0xFF;
  float depth = c.depth;
  // The polygon offset applies only to interpolated depth; a depth written by the shader is used
  // as it is.
  if (!v.writes_depth) {
    float scale = front ? c.poly[0] : c.poly[1], offset = front ? c.poly[2] : c.poly[3];
    float slope = std::fmax(std::fabs(c.ddx), std::fabs(c.ddy));
    // Product and sum must each be rounded on their own. Fusing them could change the last bit,
    // and with it the 24-bit depth compared below.
    float product = scale * slope;
    float shift = product + offset;
    depth = depth + shift;
  }
  struct P {
    float x, y;
  };
  // Sample positions relative to the pixel center, in pixels. Without native 2x the pair has the
  // positions of entries 0 and 3 of the 4x table.
  const P p2[2] = {v.native_2x ? P{-0.25f, -0.25f} : P{-0.125f, -0.375f},
                   v.native_2x ? P{0.25f, 0.25f} : P{0.125f, 0.375f}};
  // In guest order: entry 1 lies below entry 0, and entry 2 to its right, like the sample
  // addresses.
  const P p4[4] = {{-0.125f, -0.375f}, {-0.375f, 0.125f}, {0.375f, -0.125f}, {0.125f, 0.375f}};
  for (uint32_t s = 0; s < 4; ++s) {
    // An uncovered sample is neither tested nor stored, and its deferred word stays 0.
    if (!(r.coverage & (1u << s))) continue;
    const uint32_t old = c.old[s];
    float sample_depth;
    if (v.writes_depth) {
      sample_depth = NClamp01(c.depth);
    } else {
      // Samples 2 and 3 are caught first because `p2` has only two entries. At 1x, sample 0 is at
      // the center and takes the depth without a gradient.
      P p = s >= 2 || c.msaa >= 2 ? p4[s] : c.msaa == 1 || s == 1 ? p2[s] : P{0.0f, 0.0f};
      float moved_x = p.x * c.ddx;
      float moved_y = p.y * c.ddy;
      // The x term is added before the y term; the other order could round differently.
      float sum = depth + moved_x;
      sample_depth = NClamp01(sum + moved_y);
    }
    // For unorm24, nearbyint rounds ties to even: 0.5 * 16777215 = 8388607.5 becomes 8388608, or
    // 0x800000.
    uint32_t new_depth = (c.flags & (1u << 15)) ? xenos::EncodeDepthFloat24(sample_depth, true)
                                                 : uint32_t(std::nearbyint(sample_depth * 16777215.0f));
    const uint32_t stored = old >> 8;
    // The three bits combine: 0 never passes, 3 is less or equal, and 7 passes for any depth.
    bool depth_pass = ((c.flags >> 24) & 1 && new_depth < stored) || ((c.flags >> 25) & 1 && new_depth == stored) ||
                      ((c.flags >> 26) & 1 && new_depth > stored);
    bool stencil_pass = true;
    uint32_t dword = old;
    if (c.flags & (1u << 28)) {
      // Both sides are masked before the comparison, so with a read mask of 0 they are equal. The
      // reference value stands on the left: bit 0 passes when it is less than the stored one.
      uint32_t stored_stencil = old & read_mask, ref = reference & read_mask;
      stencil_pass = ((sy & 1) && ref < stored_stencil) || ((sy & 2) && ref == stored_stencil) ||
                     ((sy & 4) && ref > stored_stencil);
      // A stencil failure takes the operation at bit 3 whatever the depth result. When stencil
      // passes, depth decides between bit 6 for a pass and bit 9 for a failure.
      uint32_t op = (sy >> (stencil_pass ? (depth_pass ? 6 : 9) : 3)) & 7;
      uint32_t value = old & 0xFF, candidate = old;
      switch (op) {
        case 1: candidate = 0; break;
        case 2: candidate = reference; break;
        // Operations 3 and 4 stop at 255 and 0, while 6 and 7 wrap around: 255 + 1 gives 0 and 0 -
        // 1 gives 255.
        case 3: candidate = value == 255 ? 255 : value + 1; break;
        case 4: candidate = value == 0 ? 0 : value - 1; break;
        // Inverting the whole word also flips the depth bits, but the write mask below lets only
        // stencil bits through.
        case 5: candidate = ~old; break;
        case 6: candidate = (value + 1) & 0xFF; break;
        case 7: candidate = (value - 1) & 0xFF; break;
        default: break;
      }
      // The write mask has at most 8 bits, so depth is untouched here. With mask 0x0F, old stencil
      // 0xA5 and candidate 0x3C, the result is 0xAC.
      dword = (old & ~write_mask) | (candidate & write_mask);
    }
    const bool passed = depth_pass && stencil_pass;
    if (!passed) r.coverage &= ~(1u << s);
    // Depth needs a passing sample and its write flag. The stencil result is kept even for a
    // failed sample, since the failure operations change it too.
    const uint32_t final_dword = passed && (c.flags & (1u << 27)) ? (dword & 0xFF) | (new_depth << 8) : dword;
    const bool changed = final_dword != old;
    if (!v.early) {
      // The late test stores at once, and only a word that differs from the old one.
      if (changed) r.edram[s] = final_dword;
    } else {
      // In the early test the store needs both the variant's permission and the pixel's flag.
      // Otherwise the sample is marked for a later write: sample 2 sets bit 6, 0x40.
      if (changed && v.early_store_possible && (c.flags & (1u << 29))) {
        r.edram[s] = final_dword;
      } else if (changed) {
        r.coverage |= 0x10u << s;
      }
      // This is filled for each covered sample, changed or not; the upper coverage bits tell which
      // words still have to be written.
      r.deferred[s] = final_dword;
    }
  }
  return r;
}

std::vector<DepthCase> DepthCases() {
  std::vector<DepthCase> cases;
  // Values outside 0 to 1 and the NaN exercise the clamp.
  const float depths[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -0.5f, 1.5f, kNaN, 0.3333333f, 0.999f};
  Random random(11);
  auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
  // Gives steps of scale / 1000 from -scale to +scale.
  auto any_float = [&](float scale) { return (float(random() % 2001) - 1000.0f) / 1000.0f * scale; };
  for (uint32_t n = 0; n < 3000; ++n) {
    DepthCase c{};
    c.msaa = pick(3);
    // Nine cases in ten have the test on, with one of the eight comparison masks; the other
    // switches are each on half the time.
    c.flags = (pick(10) ? 1u << 23 : 0) | pick(8) << 24 | pick(2) << 27 | pick(2) << 28 | pick(2) << 29 |
              pick(2) << 15 | c.msaa << 13;
    c.depth = pick(3) ? depths[pick(std::size(depths))] : any_float(1.0f) + 0.5f;
    c.ddx = pick(3) ? 0.0f : any_float(0.01f);
    c.ddy = pick(3) ? 0.0f : any_float(0.01f);
    c.front = pick(2);
    for (float& p : c.poly) p = pick(2) ? 0.0f : any_float(0.1f);
    for (uint32_t side = 0; side < 2; ++side) {
      // Empty, full and half masks come up often, next to random ones, so that partial stencil
      // writes are covered.
      uint32_t masks[] = {0, 0xFF, 0x0F, random() & 0xFF};
      c.stencil[side * 2] = (random() & 0xFF) | masks[pick(4)] << 8 | masks[pick(4)] << 16;
      // Twelve bits cover the comparison and the three operations.
      c.stencil[side * 2 + 1] = random() & 0xFFF;
    }
    // This holds 2 to the power of the sample count, so subtracting 1 gives the mask: 1, 3 or 15
    // for 1x, 2x and 4x. No case covers a sample that its mode lacks.
    const uint32_t samples = 1u << (1u << c.msaa);
    c.coverage = pick(8) ? random() & (samples - 1) : 0;
    for (uint32_t s = 0; s < 4; ++s) {
      // The ends of the range and their neighbors make incrementing and decrementing clamp or wrap
      // often.
      uint32_t stencil_values[] = {0, 255, 1, 254, random() & 0xFF};
      // A quarter of the stored depths are 0x800000 and a quarter are 0, which as unorm24 equal
      // the test depths 0.5 and 0.0. Random depths alone would almost never meet the equal
      // comparison.
      uint32_t depth_value = pick(2) ? random() & 0xFFFFFF : (pick(2) ? 0x800000 : 0);
      c.old[s] = depth_value << 8 | stencil_values[pick(5)];
    }
    cases.push_back(c);
  }
  // Equal depths: 0.5 as unorm24 rounds to 0x800000.
  DepthCase equal{};
  // Test on, pass on equal only, depth write on. The polygon offset and gradients stay 0, so 0.5
  // reaches the comparison unchanged.
  equal.flags = 1u << 23 | 2u << 24 | 1u << 27;
  equal.depth = 0.5f;
  equal.coverage = 1;
  equal.front = 1;
  equal.old[0] = 0x80000012;
  cases.push_back(equal);
  // Stencil clamps and wraps at both ends with the depth test off.
  for (uint32_t op = 3; op <= 7; ++op) {
    for (uint32_t value : {0u, 255u}) {
      DepthCase s{};
      // All three depth comparisons are on, so depth passes and the stencil operation for a pass
      // is the one used.
      s.flags = 1u << 23 | 7u << 24 | 1u << 28;
      s.depth = 0.5f;
      s.front = 1;
      s.coverage = 1;
      // Reference 0, with full read and write masks.
      s.stencil[0] = 0x00FFFF00;
      // Comparison 7 lets any stencil value pass, so the operation placed at bit 6 runs.
      s.stencil[1] = 7 | op << 6;
      // The upper 24 bits show whether depth is left alone: wrapping up from 0xABCDEFFF must give
      // 0xABCDEF00, without a carry into them.
      s.old[0] = 0xABCDEF00 | value;
      cases.push_back(s);
    }
  }
  return cases;
}

TEST_F(SpirvInterlockLavapipe, DepthAndStencilTest) {
  const std::vector<DepthCase> cases = DepthCases();
  const uint32_t count = uint32_t(cases.size());
  constexpr uint32_t kIn = 21, kOut = 5, kEdramStride = 256;
  std::vector<uint32_t> inputs;
  // Each case owns 256 words, more than the highest sample offset of 81, so parallel invocations
  // never touch each other's samples.
  std::vector<uint32_t> edram(size_t(count) * kEdramStride, 0);
  // Word offsets of samples 0 to 3, unscaled: one row is 80 words and one column is 1.
  const uint32_t offsets[4] = {0, 80, 1, 81};
  for (uint32_t n = 0; n < count; ++n) {
    const DepthCase& c = cases[n];
    inputs.insert(inputs.end(), {c.flags, c.msaa, Bits(c.depth), Bits(c.ddx), Bits(c.ddy), c.front});
    for (float p : c.poly) inputs.push_back(Bits(p));
    // The depth address is input word 15, and the last five words only pad the record to kIn.
    inputs.insert(inputs.end(), {c.stencil[0], c.stencil[1], c.stencil[2], c.stencil[3], c.coverage,
                                 n * kEdramStride, 0, 0, 0, 0, 0});
    for (uint32_t s = 0; s < 4; ++s) edram[n * kEdramStride + offsets[s]] = c.old[s];
  }
  const DepthVariant variants[] = {
      {"late", false, false, false, false, true},
      {"late, coverage may be zero, 2x on four samples", false, false, false, true, false},
      {"late, depth written", true, false, false, true, true},
      {"early, store possible", false, true, true, false, true},
      {"early, kills", false, true, false, false, false},
  };
  for (const DepthVariant& v : variants) {
    SCOPED_TRACE(v.name);
    // The variant's options change the emitted code, so the shader is built again for each one.
    ComputeShader s(count, kIn, kOut);
    SPIRVBuilder& b = s.b;
    T::FsiDepthStencilInputs in;
    in.flags = s.In(0);
    in.msaa_samples_log2 = s.In(1);
    in.depth = s.InF(2);
    in.depth_ddx = s.InF(3);
    in.depth_ddy = s.InF(4);
    in.front_facing = s.InBool(5);
    in.poly_offset_scale[0] = s.InF(6);
    in.poly_offset_scale[1] = s.InF(7);
    in.poly_offset_offset[0] = s.InF(8);
    in.poly_offset_offset[1] = s.InF(9);
    spv::Id uvec2 = b.makeVectorType(s.u, 2);
    in.stencil[0] = b.createCompositeConstruct(uvec2, {s.In(10), s.In(11)});
    in.stencil[1] = b.createCompositeConstruct(uvec2, {s.In(12), s.In(13)});
    in.coverage = s.In(14);
    in.depth_address = s.In(15);
    in.edram = s.buffers[1];
    in.writes_depth = v.writes_depth;
    in.early = v.early;
    in.early_store_possible = v.early_store_possible;
    in.may_be_zero = v.may_be_zero;
    in.msaa_2x_no_attachments_native = v.native_2x;
    T::FsiDepthStencilResult result = T::EmitFsiDepthStencilTest(b, in, s.glsl);
    s.Out(0, result.coverage);
    // The late reference leaves its deferred words at 0, so a constant 0 is stored there to keep
    // one output layout for all variants.
    for (uint32_t k = 0; k < 4; ++k) s.Out(1 + k, v.early ? result.deferred[k] : b.makeUintConstant(0));
    // Run overwrites the vector it is given, so each variant starts from a fresh copy of the old
    // samples.
    std::vector<uint32_t> after = edram;
    std::vector<uint32_t> out = Run(s, inputs, count, kOut, &after);
    ASSERT_EQ(out.size(), size_t(count) * kOut);
    Mismatches m;
    for (uint32_t n = 0; n < count; ++n) {
      DepthResult expected = ReferenceDepthStencil(cases[n], v);
      const DepthCase& c = cases[n];
      std::string what = fmt::format("case {} (flags {:08X} coverage {:X} depth {} stencil {:06X} {:03X})", n,
                                     c.flags, c.coverage, c.depth, c.front ? c.stencil[0] : c.stencil[2],
                                     c.front ? c.stencil[1] : c.stencil[3]);
      m.Check(out[n * kOut], expected.coverage, what + " coverage");
      for (uint32_t k = 0; k < 4; ++k) {
        m.Check(out[n * kOut + 1 + k], expected.deferred[k], what + fmt::format(" deferred {}", k));
        // All four words are compared, including those of uncovered samples, which catches stores
        // that should not have happened.
        m.Check(after[n * kEdramStride + offsets[k]], expected.edram[k], what + fmt::format(" EDRAM sample {}", k));
      }
    }
  }
}

// ---- Color formats and blending ------------------------------------------------------

constexpr uint32_t kFormatWords[] = {0x60, 0x61, 0x62, 0x43, 0x64, 0x75, 0x06, 0x17, 0x6A, 0x4C, 0x0E, 0x1F};

// Normal values are (1024 + m) * 2^(e - 25): 0x3C00 has e = 15 and m = 0, giving 1024 / 1024 = 1.
// With e = 0 the value is m * 2^-24, without the implied bit.
float HalfToFloat(uint32_t h) {
  uint32_t sign = (h >> 15) & 1, e = (h >> 10) & 31, m = h & 1023;
  float v;
  if (e == 0) {
    v = std::ldexp(float(m), -24);
  } else if (e == 31) {
    v = m ? kNaN : std::numeric_limits<float>::infinity();
  } else {
    v = std::ldexp(float(m | 1024), int(e) - 25);
  }
  // Negating at the end also gives -0 its sign.
  return sign ? -v : v;
}

// Round to nearest even; only finite values within the half range reach it.
uint32_t FloatToHalf(float v) {
  // signbit sees the sign of -0, which a comparison with 0 would miss.
  uint32_t sign = std::signbit(v) ? 0x8000 : 0;
  double a = std::fabs(double(v));
  if (a == 0.0) return sign;
  int e;
  std::frexp(a, &e);  // a = f * 2^e, f in [0.5, 1)
  // Below 2^-14 the exponent stays at -14, so small values use the fixed denormal step of 2^-24.
  int exponent = std::max(e - 1, -14);
  // The step is the distance between neighboring half values here. It is a power of two, so the
  // division below is exact and only nearbyint rounds.
  double step = std::ldexp(1.0, exponent - 10);
  double q = std::nearbyint(a / step);
  // For a normal value q already contains the implied 1024, hence 14 rather than the bias 15. For
  // 1.0, q = 1024 and exponent = 0 give 1024 + 14 * 1024 = 0x3C00. If q rounds up to 2048, the sum
  // moves to the next exponent by itself.
  uint32_t bits = uint32_t(q) + uint32_t(exponent + 14) * 1024;  // carries into the exponent
  if (exponent == -14 && q < 1024) bits = uint32_t(q);
  return sign | bits;
}

// `hi` is used only by the 64-bit formats. Components that a format lacks read as 0, and a missing
// alpha as 1.
std::array<float, 4> ReferenceUnpack(uint32_t lo, uint32_t hi, uint32_t format) {
  // Multiplies by the rounded reciprocal instead of dividing. The two can differ in the last bit,
  // and the results are compared bit for bit.
  auto unorm = [](uint32_t w, uint32_t o, uint32_t n, float scale) { return float((w >> o) & ((1u << n) - 1)) * scale; };
  auto snorm = [](uint32_t w, uint32_t o) {
    // The code -32768 would scale to slightly below -32, so it is held at -32.
    return std::fmax(-32.0f, float(int16_t(uint16_t(w >> o))) * (32.0f / 32767.0f));
  };
  switch (format) {
    case 0x60:
    case 0x61: {
      std::array<float, 4> c = {unorm(lo, 0, 8, 1.0f / 255.0f), unorm(lo, 8, 8, 1.0f / 255.0f),
                                unorm(lo, 16, 8, 1.0f / 255.0f), unorm(lo, 24, 8, 1.0f / 255.0f)};
      if (format == 0x61) {
        // The curve applies to color only; alpha stays linear.
        for (int k = 0; k < 3; ++k) c[k] = xenos::EncodePWLGamma(c[k]);
      }
      return c;
    }
    case 0x62:
    case 0x6A:
      return {unorm(lo, 0, 10, 1.0f / 1023.0f), unorm(lo, 10, 10, 1.0f / 1023.0f), unorm(lo, 20, 10, 1.0f / 1023.0f),
              unorm(lo, 30, 2, 1.0f / 3.0f)};
    case 0x43:
    case 0x4C:
      return {xenos::Decode7e3(lo), xenos::Decode7e3(lo >> 10), xenos::Decode7e3(lo >> 20), unorm(lo, 30, 2, 1.0f / 3.0f)};
    case 0x64:
      return {snorm(lo, 0), snorm(lo, 16), 0.0f, 1.0f};
    case 0x75:
      return {snorm(lo, 0), snorm(lo, 16), snorm(hi, 0), snorm(hi, 16)};
    case 0x06:
      return {HalfToFloat(lo & 0xFFFF), HalfToFloat(lo >> 16), 0.0f, 1.0f};
    case 0x17:
      return {HalfToFloat(lo & 0xFFFF), HalfToFloat(lo >> 16), HalfToFloat(hi & 0xFFFF), HalfToFloat(hi >> 16)};
    case 0x1F:
      return {Float(lo), Float(hi), 0.0f, 1.0f};
    default:
      return {Float(lo), 0.0f, 0.0f, 1.0f};
  }
}

// Nearest 7e3 code of a value that is a 7e3 value or outside the range.
uint32_t Encode7e3Exact(float v) {
  // NaN and negative values become 0, and larger ones stop at 31.875.
  float clamped = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 31.875f);
  // Searches all 1024 codes for an exact match, so a value between two codes has no answer. The
  // test draws its values from the decoder for that reason.
  for (uint32_t code = 0; code < 1024; ++code) {
    if (xenos::Decode7e3(code) == clamped) return code;
  }
  return 0xFFFFFFFF;
}

std::array<uint32_t, 2> ReferencePack(const std::array<float, 4>& color, uint32_t format) {
  auto sat = [](float v) { return std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f); };
  // Adds one half and truncates, so ties go up: 0.5 * 255 + 0.5 = 128.
  auto unorm = [&](float v, float scale) { return uint32_t(sat(v) * scale + 0.5f); };
  switch (format) {
    case 0x60:
    case 0x61: {
      std::array<float, 4> c = color;
      if (format == 0x61) {
        for (int k = 0; k < 3; ++k) c[k] = xenos::DecodePWLGamma(c[k]);
      }
      return {unorm(c[0], 255.0f) | unorm(c[1], 255.0f) << 8 | unorm(c[2], 255.0f) << 16 | unorm(c[3], 255.0f) << 24,
              0};
    }
    case 0x62:
    case 0x6A:
      return {unorm(color[0], 1023.0f) | unorm(color[1], 1023.0f) << 10 | unorm(color[2], 1023.0f) << 20 |
                  unorm(color[3], 3.0f) << 30,
              0};
    case 0x43:
    case 0x4C:
      return {Encode7e3Exact(color[0]) | Encode7e3Exact(color[1]) << 10 | Encode7e3Exact(color[2]) << 20 |
                  unorm(color[3], 3.0f) << 30,
              0};
    case 0x64:
    case 0x75: {
      uint32_t q[4];
      for (int k = 0; k < 4; ++k) {
        float v = std::isnan(color[k]) ? 0.0f : std::min(std::max(color[k], -32.0f), 32.0f);
        v = v * (32767.0f / 32.0f);
        // Rounds half away from zero, because the cast below truncates towards zero: 32 gives
        // 32767.5 and then 32767, and -32 gives -32767.
        v = v + (v < 0.0f ? -0.5f : 0.5f);
        // The cast goes through int32_t because converting a negative float straight to unsigned
        // is undefined in C++.
        q[k] = uint32_t(int32_t(v)) & 0xFFFF;
      }
      return {q[0] | q[1] << 16, q[2] | q[3] << 16};
    }
    case 0x06:
    case 0x17: {
      uint32_t h[4];
      for (int k = 0; k < 4; ++k) {
        // 65504 is the largest finite half, so FloatToHalf never receives an infinity or a NaN.
        h[k] = FloatToHalf(std::isnan(color[k]) ? 0.0f : std::min(std::max(color[k], -65504.0f), 65504.0f));
      }
      return {h[0] | h[1] << 16, h[2] | h[3] << 16};
    }
    default:
      return {Bits(color[0]), Bits(color[1])};
  }
}

TEST_F(SpirvInterlockLavapipe, ColorFormatsUnpackPackAndRoundTrip) {
  Random random(5);
  // Unpack: every format over random words and their extremes.
  std::vector<uint32_t> inputs;
  for (uint32_t format : kFormatWords) {
    for (uint32_t n = 0; n < 200; ++n) {
      uint32_t lo = random(), hi = random();
      if (n < 4) lo = hi = std::array<uint32_t, 4>{0, 0xFFFFFFFF, 0x80008000, 0x7FFF7FFF}[n];
      if (format == 0x06 || format == 0x17) {
        // No half NaNs or infinities.
        auto tame = [](uint32_t w) { return w & 0xBFFFBFFF; };
        // Clears the top exponent bit of both halves, so the exponent is at most 15 and never 31.
        lo = tame(lo);
        hi = tame(hi);
      }
      inputs.insert(inputs.end(), {lo, hi, format});
    }
  }
  const uint32_t unpack_count = uint32_t(inputs.size() / 3);
  {
    ComputeShader s(unpack_count, 3, 4);
    // The format is an input word, so one shader covers all of them and chooses at run time.
    std::array<spv::Id, 4> c = T::EmitUnpackEdramColor(s.b, s.In(0), s.In(1), s.In(2), s.glsl);
    for (uint32_t k = 0; k < 4; ++k) s.Out(k, c[k]);
    std::vector<uint32_t> out = Run(s, inputs, unpack_count, 4);
    ASSERT_EQ(out.size(), size_t(unpack_count) * 4);
    Mismatches m;
    for (uint32_t n = 0; n < unpack_count; ++n) {
      std::array<float, 4> expected = ReferenceUnpack(inputs[n * 3], inputs[n * 3 + 1], inputs[n * 3 + 2]);
      for (uint32_t k = 0; k < 4; ++k) {
        m.CheckFloat(out[n * 4 + k], expected[k],
                     fmt::format("unpack {:02X} of {:08X} {:08X} component {}", inputs[n * 3 + 2], inputs[n * 3],
                                 inputs[n * 3 + 1], k));
      }
    }
  }

  // Pack: values inside, at and beyond each range, NaN.
  std::vector<uint32_t> pack_inputs;
  // A record is four color words followed by the format, five in total.
  auto add_pack = [&](std::array<float, 4> c, uint32_t format) {
    for (float v : c) pack_inputs.push_back(Bits(v));
    pack_inputs.push_back(format);
  };
  // Contains the limits 1, 31.875 and 32, values past them on both sides, and NaN. Those inside
  // the 7e3 range are exact 7e3 values, as Encode7e3Exact needs.
  const float specials[] = {0.0f, 0.5f, 1.0f, 2.0f, -1.0f, kNaN, 32.0f, -32.0f, 40.0f, 1e6f, -1e6f, 0.25f, 31.875f, 100.0f};
  for (uint32_t format : kFormatWords) {
    for (float v : specials) add_pack({v, v, v, v}, format);
    for (uint32_t n = 0; n < 150; ++n) {
      std::array<float, 4> c;
      for (float& v : c) {
        if (format == 0x43 || format == 0x4C) {
          // Drawn from the decoder, because the reference can encode only exact 7e3 values.
          v = xenos::Decode7e3(random() & 0x3FF);
        } else if (format == 0x06 || format == 0x17) {
          v = HalfToFloat(random() & 0xBFFF);
        } else if (format == 0x60 || format == 0x61 || format == 0x62 || format == 0x6A) {
          // Runs from -0.1 to 1.099, so both ends of the unorm range are crossed.
          v = float(random() % 1200) / 1000.0f - 0.1f;
        } else {
          v = Float(random());
          // The raw float formats keep their random bits unless they are NaN or infinite. The
          // 16-bit fixed formats always take -40 to 39.999, which passes their limits of 32 on
          // both sides.
          if (std::isnan(v) || std::isinf(v) || format == 0x64 || format == 0x75) v = float(int(random() % 80000) - 40000) / 1000.0f;
        }
      }
      // Alpha is a 2-bit unorm in these formats, so it takes values from 0 to 1 instead of a 7e3
      // value.
      if (format == 0x43 || format == 0x4C) c[3] = float(random() % 1000) / 999.0f;
      add_pack(c, format);
    }
  }
  const uint32_t pack_count = uint32_t(pack_inputs.size() / 5);
  {
    ComputeShader s(pack_count, 5, 2);
    std::array<spv::Id, 2> p = T::EmitPackEdramColor(s.b, s.InVec(0, 4), s.In(4), s.glsl);
    s.Out(0, p[0]);
    s.Out(1, p[1]);
    std::vector<uint32_t> out = Run(s, pack_inputs, pack_count, 2);
    ASSERT_EQ(out.size(), size_t(pack_count) * 2);
    Mismatches m;
    for (uint32_t n = 0; n < pack_count; ++n) {
      const uint32_t* in = &pack_inputs[n * 5];
      std::array<float, 4> c = {Float(in[0]), Float(in[1]), Float(in[2]), Float(in[3])};
      std::array<uint32_t, 2> expected = ReferencePack(c, in[4]);
      std::string what = fmt::format("pack {:02X} of ({}, {}, {}, {})", in[4], c[0], c[1], c[2], c[3]);
      m.Check(out[n * 2], expected[0], what + " low");
      // The high word is stored only for 64-bit formats.
      if (in[4] & 0x10) m.Check(out[n * 2 + 1], expected[1], what + " high");
    }
  }
  // Named points.
  EXPECT_EQ(ReferencePack({0.5f, 0.5f, 0.5f, 0.5f}, 0x60)[0], 0x80808080u);
  EXPECT_EQ(ReferencePack({0.5f, 0.5f, 0.5f, 0.5f}, 0x62)[0] >> 30, 2u);
  // 32 packs to 0x7FFF in the low half and -32 to 0x8001, not 0x8000, in the high half.
  EXPECT_EQ(ReferencePack({32.0f, -32.0f, 0.0f, 0.0f}, 0x64)[0], 0x80017FFFu);
  EXPECT_EQ(ReferenceUnpack(0x8000, 0, 0x64)[0], -32.0f);

  // Round trips: words that a format can produce unpack and pack back
  // unchanged (not through gamma, nor the 16-bit code -32768, which unpacks
  // to -32 and packs to -32767).
  std::vector<uint32_t> words;
  for (uint32_t format : {0x60u, 0x62u, 0x6Au, 0x43u, 0x4Cu, 0x75u, 0x17u, 0x0Eu, 0x1Fu}) {
    for (uint32_t n = 0; n < 200; ++n) {
      uint32_t lo = random(), hi = random();
      if (format == 0x75) {
        auto no_min = [](uint32_t w) { return (w & 0xFFFF) == 0x8000 || (w >> 16) == 0x8000 ? w ^ 0x00010001 : w; };
        lo = no_min(lo);
        hi = no_min(hi);
      }
      if (format == 0x17 || format == 0x0E || format == 0x1F) {
        // For the half format this lowers both exponents. For the 32-bit floats, clearing bit 30
        // rules out NaN and infinity, and bit 14 is only a mantissa bit.
        lo &= 0xBFFFBFFF;
        hi &= 0xBFFFBFFF;
      }
      words.insert(words.end(), {lo, hi, format});
    }
  }
  const uint32_t trip_count = uint32_t(words.size() / 3);
  ComputeShader s(trip_count, 3, 2);
  // Unpacking and packing run in the same shader, and the expected output is the input word
  // itself, so no CPU reference is involved.
  std::array<spv::Id, 4> c = T::EmitUnpackEdramColor(s.b, s.In(0), s.In(1), s.In(2), s.glsl);
  spv::Id vec = s.b.createCompositeConstruct(s.b.makeVectorType(s.f, 4), {c[0], c[1], c[2], c[3]});
  std::array<spv::Id, 2> p = T::EmitPackEdramColor(s.b, vec, s.In(2), s.glsl);
  s.Out(0, p[0]);
  s.Out(1, p[1]);
  std::vector<uint32_t> out = Run(s, words, trip_count, 2);
  ASSERT_EQ(out.size(), size_t(trip_count) * 2);
  Mismatches m;
  for (uint32_t n = 0; n < trip_count; ++n) {
    uint32_t format = words[n * 3 + 2];
    std::string what = fmt::format("round trip {:02X} of {:08X} {:08X}", format, words[n * 3], words[n * 3 + 1]);
    m.Check(out[n * 2], words[n * 3], what + " low");
    if (format & 0x10) m.Check(out[n * 2 + 1], words[n * 3 + 1], what + " high");
  }
}

// With clamping on, NaN becomes 0 before the limits apply. With it off the value passes through
// unchanged, even a NaN.
float ReferenceClamp(float v, bool on, float lo, float hi) {
  if (!on) return v;
  return std::min(std::max(std::isnan(v) ? 0.0f : v, lo), hi);
}

// When one operand is NaN the other is returned, which std::min does not guarantee.
float NMin(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

// One component of the blend equation; s, d, c are the component's source,
// destination and constant, sa, da, ca the alphas (s, c and sa, ca clamped
// already), `alpha` for the alpha equation.
float ReferenceFactor(float value, uint32_t code, bool alpha, float s, float sa, float d, float da, float c, float ca,
                      bool clamp, float lo, float hi) {
  // Returns 0 without multiplying, since a NaN or infinite operand times 0 would be NaN.
  if (code == 0) return 0.0f;
  float x;
  switch (code) {
    // In the alpha equation the color codes read the alphas, so there 4 acts like 6 and 8 like 10.
    case 4: x = value * (alpha ? sa : s); break;
    case 5: x = value * (1.0f - (alpha ? sa : s)); break;
    case 6: x = value * sa; break;
    case 7: x = value * (1.0f - sa); break;
    case 8: x = value * (alpha ? da : d); break;
    case 9: x = value * (1.0f - (alpha ? da : d)); break;
    case 10: x = value * da; break;
    case 11: x = value * (1.0f - da); break;
    case 12: x = value * (alpha ? ca : c); break;
    case 13: x = value * (1.0f - (alpha ? ca : c)); break;
    case 14: x = value * ca; break;
    case 15: x = value * (1.0f - ca); break;
    case 16: x = value * NMin(sa, 1.0f - da); break;
    // Code 1 and the codes not listed above leave the value as it is.
    default: x = value; break;
  }
  // Each product is clamped before the two are combined; their sum or difference is not clamped
  // afterwards.
  return ReferenceClamp(x, clamp, lo, hi);
}

float ReferenceBlend(uint32_t op, uint32_t sf, uint32_t df, bool alpha, float s, float sa, float d, float da, float c,
                     float ca, bool clamp, float lo, float hi) {
  const float sv = alpha ? sa : s, dv = alpha ? da : d;
  // Minimum and maximum take the operands themselves and ignore both factors.
  if (op == 2) return std::fmin(sv, dv);
  if (op == 3) return std::fmax(sv, dv);
  float fs = ReferenceFactor(sv, sf, alpha, s, sa, d, da, c, ca, clamp, lo, hi);
  float fd = ReferenceFactor(dv, df, alpha, s, sa, d, da, c, ca, clamp, lo, hi);
  // Operation 1 subtracts the destination and 4 the source; the remaining codes add.
  return op == 1 ? fs - fd : op == 4 ? fd - fs : fs + fd;
}

TEST_F(SpirvInterlockLavapipe, BlendEquationsFactorsAndClamps) {
  Random random(3);
  // In: format flags, clamp (color min, alpha min, color max, alpha max),
  // source, destination and constant RGBA, blend word. Out: rgb, alpha.
  constexpr uint32_t kIn = 18, kOut = 4;
  std::vector<uint32_t> inputs;
  const float values[] = {0.0f, 1.0f, 0.5f, -0.75f, 2.5f, 0.125f, kNaN, 40.0f};
  // Ordered as color minimum, alpha minimum, color maximum, alpha maximum. In the last range color
  // and alpha have different limits, so mixing them up would show.
  const float ranges[][4] = {{0.0f, 0.0f, 1.0f, 1.0f}, {-32.0f, -32.0f, 32.0f, 32.0f}, {0.0f, 0.0f, 31.875f, 1.0f}};
  auto value = [&] { return random() % 4 ? values[random() % std::size(values)] : float(int(random() % 4001) - 2000) / 997.0f; };
  for (uint32_t n = 0; n < 4000; ++n) {
    // Bit 5 clamps color and bit 6 clamps alpha, independently of each other.
    uint32_t flags = (random() % 2) << 5 | (random() % 2) << 6;
    const float* range = ranges[random() % std::size(ranges)];
    inputs.push_back(flags);
    for (int k = 0; k < 4; ++k) inputs.push_back(Bits(range[k]));
    for (int k = 0; k < 12; ++k) inputs.push_back(Bits(value()));
    // Every factor code and operation, both equations.
    uint32_t word = (n % 32) | (n / 32 % 8) << 5 | (random() % 32) << 8 | (random() % 32) << 16 |
                    (n / 256 % 8) << 21 | (n % 29) << 24;
    // The counters walk through each pair of color source factor and color operation every 256
    // cases. The alpha operation advances once per 256, so 4000 cases reach all eight. The cycle
    // of 29 for the alpha destination factor drifts against the cycle of 32.
    inputs.push_back(word);
  }
  // Source alpha saturate on both equations with a zero source (the factor
  // is min(S.a, 1 - D.a), not one).
  {
    const float row[] = {0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 0.8f, 0, 0, 0, 0};
    // Both clamps are on. This row has to remain the last one, since the final checks read it at
    // count - 1.
    inputs.push_back(0x60);
    for (float v : row) inputs.push_back(Bits(v));
    // Source factor 16, destination factor 1 and operation 0, the sum, in both equations.
    inputs.push_back(16u | 1u << 8 | 16u << 16 | 1u << 24);
  }
  const uint32_t count = uint32_t(inputs.size() / kIn);
  ComputeShader s(count, kIn, kOut);
  SPIRVBuilder& b = s.b;
  spv::Id vec3 = b.makeVectorType(s.f, 3);
  spv::Id flags = s.In(0);
  spv::Id clamp_color = b.createBinOp(spv::OpINotEqual, b.makeBoolType(),
                                      b.createBinOp(spv::OpBitwiseAnd, s.u, flags, b.makeUintConstant(0x20)),
                                      b.makeUintConstant(0));
  spv::Id clamp_alpha = b.createBinOp(spv::OpINotEqual, b.makeBoolType(),
                                      b.createBinOp(spv::OpBitwiseAnd, s.u, flags, b.makeUintConstant(0x40)),
                                      b.makeUintConstant(0));
  spv::Id color_min = b.smearScalar(spv::NoPrecision, s.InF(1), vec3);
  spv::Id alpha_min = s.InF(2);
  spv::Id color_max = b.smearScalar(spv::NoPrecision, s.InF(3), vec3);
  spv::Id alpha_max = s.InF(4);
  // Source and constant are clamped before the equation, but the destination is not. The reference
  // below prepares its operands in the same way.
  spv::Id source = T::EmitBlendClamp(b, s.InVec(5, 3), clamp_color, color_min, color_max, s.glsl);
  spv::Id source_a = T::EmitBlendClamp(b, s.InF(8), clamp_alpha, alpha_min, alpha_max, s.glsl);
  spv::Id dest = s.InVec(9, 3), dest_a = s.InF(12);
  spv::Id constant = T::EmitBlendClamp(b, s.InVec(13, 3), clamp_color, color_min, color_max, s.glsl);
  spv::Id constant_a = T::EmitBlendClamp(b, s.InF(16), clamp_alpha, alpha_min, alpha_max, s.glsl);
  spv::Id word = s.In(17);
  auto field = [&](uint32_t offset, uint32_t bits) {
    return b.createTriOp(spv::OpBitFieldUExtract, s.u, word, b.makeUintConstant(offset), b.makeUintConstant(bits));
  };
  spv::Id rgb = T::EmitBlendEquation(b, clamp_color, color_min, color_max, source, source_a, dest, dest_a, constant,
                                     constant_a, field(5, 3), field(0, 5), field(8, 5), s.glsl);
  // The alpha equation has no color operands, so their ids are 0.
  spv::Id alpha = T::EmitBlendEquation(b, clamp_alpha, alpha_min, alpha_max, 0, source_a, 0, dest_a, 0, constant_a,
                                       field(21, 3), field(16, 5), field(24, 5), s.glsl);
  s.OutVec(0, rgb, 3);
  s.Out(3, alpha);
  std::vector<uint32_t> out = Run(s, inputs, count, kOut);
  ASSERT_EQ(out.size(), size_t(count) * kOut);
  Mismatches m;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t* in = &inputs[n * kIn];
    const bool cc = in[0] & 0x20, ca_on = in[0] & 0x40;
    const float cmin = Float(in[1]), amin = Float(in[2]), cmax = Float(in[3]), amax = Float(in[4]);
    const uint32_t w = in[17];
    float sa = ReferenceClamp(Float(in[8]), ca_on, amin, amax), da = Float(in[12]);
    float ca = ReferenceClamp(Float(in[16]), ca_on, amin, amax);
    std::string what = fmt::format("case {} word {:08X} flags {:02X}", n, w, in[0]);
    for (uint32_t k = 0; k < 3; ++k) {
      float sv = ReferenceClamp(Float(in[5 + k]), cc, cmin, cmax), dv = Float(in[9 + k]);
      float cv = ReferenceClamp(Float(in[13 + k]), cc, cmin, cmax);
      uint32_t op = (w >> 5) & 7;
      // Minimum and maximum of a NaN may give either operand.
      if ((op == 2 || op == 3) && (std::isnan(sv) || std::isnan(dv))) continue;
      // A clamp may return either zero, so the sign of a zero counts only when color clamping is
      // off.
      m.CheckFloat(out[n * kOut + k],
                   ReferenceBlend(op, w & 31, (w >> 8) & 31, false, sv, sa, dv, da, cv, ca, cc, cmin, cmax),
                   what + fmt::format(" rgb {}", k), cc);
    }
    uint32_t op = (w >> 21) & 7;
    if ((op == 2 || op == 3) && (std::isnan(sa) || std::isnan(da))) continue;
    // The color arguments are 0 because the reference reads only the alphas here.
    m.CheckFloat(out[n * kOut + 3],
                 ReferenceBlend(op, (w >> 16) & 31, (w >> 24) & 31, true, 0, sa, 0, da, 0, ca, ca_on, amin, amax),
                 what + " alpha", ca_on);
  }
  // The saturate row: min(0.5, 1 - 0.8) on rgb and alpha, not one.
  const float saturate = 0.5f * (1.0f - 0.8f);
  // The destination is added with factor one, so color is about 0.1 + 1.0 and alpha about 0.1 +
  // 0.8. A source factor of one would give 1.5 and 1.3. The color result is above the maximum of
  // 1, which shows that the sum is not clamped.
  EXPECT_EQ(Float(out[(count - 1) * kOut + 0]), saturate + 1.0f);
  EXPECT_EQ(Float(out[(count - 1) * kOut + 3]), saturate + 0.8f);
}

}  // namespace
}  // namespace qel::gpu::vulkan

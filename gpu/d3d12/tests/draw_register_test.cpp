// Register writes as draws see them: which constant buffers, texture
// bindings and vertex buffer ranges a write outdates, and shader loading
// through the pipeline cache.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using P = D3D12CommandProcessor;
constexpr uint8_t kAll = 0x1F;

std::vector<uint32_t> BigEndian(size_t count, uint32_t first_value) {
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = std::byteswap(first_value + uint32_t(i));
  return words;
}

// What a write outdated: the constant buffer bits, the texture bindings
// still in sync and the vertex buffers still resident.
struct Effects {
  uint8_t constant_buffers;
  uint32_t textures_in_sync;
  uint32_t resident_vertex_buffers;  // fetch constants 0-31
  bool operator==(const Effects&) const = default;
};

class D3D12DrawRegisterTest : public D3D12CommandProcessorTest {
 protected:
  // A frame open, every binding current and the bound shaders reading the
  // given float constants (first words of the maps).
  void Open() {
    ASSERT_TRUE(SetupContextPastFirstSubmission());
    ASSERT_TRUE(processor_->BeginSubmission());
    ASSERT_TRUE(processor_->IsFrameOpen());
  }
  void Reset(std::array<uint64_t, 4> vertex, std::array<uint64_t, 4> pixel) {
    P& p = *processor_;
    p.SetConstantBuffersUpToDate(kAll);
    p.float_constant_map_vertex() = vertex;
    p.float_constant_map_pixel() = pixel;
    p.GetTextureCache()->RequestTextures(~uint32_t{0});
    for (uint32_t i = 0; i < 96; ++i) p.MarkVertexBufferResident(i);
  }
  Effects Read() const {
    uint32_t resident = 0;
    for (uint32_t i = 0; i < 32; ++i) resident |= uint32_t(processor_->IsVertexBufferResident(i)) << i;
    return {processor_->GetConstantBuffersUpToDate(), processor_->GetTextureCache()->GetTextureBindingsInSync(),
            resident};
  }
  uint32_t Register(uint32_t index) { return driver_.GetRegisterFile().Get(index); }
};

TEST_F(D3D12DrawRegisterTest, FloatConstantWritesInAFrameClearOnlyTheStagesThatReadThem) {
  Open();
  P& p = *processor_;
  Reset({1u << 5, 0, 0, 0}, {});
  p.WriteRegister(0x4015, 1);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll & ~P::kConstantBufferFloatVertex);
  Reset({1u << 4, 0, 0, 0}, {});
  p.WriteRegister(0x4015, 1);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll) << "constant 5 is not read";
  Reset({}, {uint64_t{1} << 63, 0, 0, 0});
  p.WriteRegister(0x44FC, 1);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll & ~P::kConstantBufferFloatPixel) << "pixel constant 63";

  // 0x43FC-0x4403 is one fast run over both stages: vertex constant 255
  // and pixel constant 0.
  const std::vector<uint32_t> words = BigEndian(8, 0x100);
  struct Case {
    std::array<uint64_t, 4> vertex, pixel;
    uint8_t expected;
  };
  const Case cases[] = {
      {{0, 0, 0, uint64_t{1} << 63}, {}, kAll & ~P::kConstantBufferFloatVertex},
      {{}, {1, 0, 0, 0}, kAll & ~P::kConstantBufferFloatPixel},
      {{0, 0, 0, uint64_t{1} << 63}, {1, 0, 0, 0},
       kAll & ~(P::kConstantBufferFloatVertex | P::kConstantBufferFloatPixel)},
      {{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0} >> 1}, {~uint64_t{1}, ~uint64_t{0}, 0, 0}, kAll},
  };
  for (const Case& c : cases) {
    Reset(c.vertex, c.pixel);
    p.WriteRegistersFromMem(0x43FC, words.data(), 8);
    EXPECT_EQ(p.GetConstantBuffersUpToDate(), c.expected);
    EXPECT_EQ(Read().textures_in_sync, ~uint32_t{0}) << "floats touch no texture binding";
  }
  EXPECT_EQ(Register(0x43FC), 0x100u);
  EXPECT_EQ(Register(0x4403), 0x107u);
  ASSERT_TRUE(p.EndSubmission(true));
}

TEST_F(D3D12DrawRegisterTest, FetchConstantWritesOutdateTheirTextureAndVertexBuffer) {
  Open();
  P& p = *processor_;
  // 0x4806: texture fetch constant 1's first register, vertex fetch
  // constant 3's.
  Reset({}, {});
  p.WriteRegister(0x4806, 7);
  EXPECT_EQ(Read(), (Effects{kAll & ~P::kConstantBufferFetch, ~uint32_t{2}, ~uint32_t{8}}));

  // A run 0x4800-0x48BF: every texture binding and vertex buffer.
  Reset({}, {});
  const std::vector<uint32_t> fetch = BigEndian(0xC0, 0x1000);
  p.WriteRegistersFromMem(0x4800, fetch.data(), 0xC0);
  EXPECT_EQ(Read(), (Effects{kAll & ~P::kConstantBufferFetch, 0, 0}));
  EXPECT_FALSE(p.IsVertexBufferResident(95));
  EXPECT_EQ(Register(0x48BF), 0x10BFu);

  // 0x47FC-0x4803 crosses from the floats into the fetch constants: it goes
  // register by register and outdates exactly what single writes do.
  const std::vector<uint32_t> cross = BigEndian(8, 0x2000);
  const std::array<uint64_t, 4> vertex = {}, pixel = {0, 0, 0, uint64_t{1} << 63};
  Reset(vertex, pixel);
  for (uint32_t i = 0; i < 8; ++i) p.WriteRegister(0x47FC + i, 0x2000 + i);
  const Effects single = Read();
  EXPECT_EQ(single, (Effects{kAll & ~(P::kConstantBufferFloatPixel | P::kConstantBufferFetch), ~uint32_t{1},
                             ~uint32_t{3}}));
  Reset(vertex, pixel);
  p.WriteRegistersFromMem(0x47FC, cross.data(), 8);
  EXPECT_EQ(Read(), single);
  EXPECT_EQ(Register(0x4803), 0x2007u);

  // Bool and loop constants; 0x48C0-0x48FF reach only the register file.
  Reset({}, {});
  p.WriteRegister(0x48C0, 1);
  p.WriteRegister(0x48FF, 1);
  EXPECT_EQ(Read(), (Effects{kAll, ~uint32_t{0}, ~uint32_t{0}}));
  p.WriteRegistersFromMem(0x4900, fetch.data(), 0x28);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll & ~P::kConstantBufferBoolLoop);
  EXPECT_EQ(Register(0x4927), 0x1027u);
  ASSERT_TRUE(p.EndSubmission(true));
}

// Without a frame (and without set-up) the used float constants still reach
// the register file but outdate nothing; a count that wraps in 32 bits
// stops at the end of the register file.
TEST_F(D3D12DrawRegisterTest, OutsideAFrameFloatWritesOnlyStoreAndHugeRunsStopAtTheFile) {
  P& p = *processor_;
  p.SetConstantBuffersUpToDate(kAll);
  p.float_constant_map_vertex()[0] = 1u << 5;
  p.float_constant_map_pixel()[0] = 1;
  p.WriteRegister(0x4015, 1);
  const std::vector<uint32_t> words = BigEndian(xenos::kRegisterCount, 0x1000);
  p.WriteRegistersFromMem(0x43FC, words.data(), 8);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll);
  EXPECT_EQ(Register(0x4403), 0x1007u);

  p.WriteRegistersFromMem(0x4000, words.data(), 0xFFFFFFF0);
  EXPECT_EQ(Register(0x4000), 0x1000u);
  EXPECT_EQ(Register(xenos::kRegisterCount - 1), 0x1000u + xenos::kRegisterCount - 1 - 0x4000);
  EXPECT_EQ(p.ReadRegisterValue(xenos::kRegisterCount), 0u) << "nothing past the register file";
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll & ~(P::kConstantBufferFetch | P::kConstantBufferBoolLoop))
      << "the per-register path outdated what it wrote";
  p.WriteRegistersFromMem(xenos::kRegisterCount, words.data(), 4);
  EXPECT_EQ(p.ReadRegisterValue(xenos::kRegisterCount), 0u);
}

TEST_F(D3D12DrawRegisterTest, ShadersLoadedByPacketsComeFromThePipelineCache) {
  ASSERT_TRUE(SetupContext());
  constexpr uint32_t kStream = 0x10000;
  const std::vector<uint32_t> vertex_microcode = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const auto load = [&](uint32_t type, const std::vector<uint32_t>& microcode) {
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    pm4.Word(gpu::testing::Pm4Builder::Type3Header(xenos::pm4::IM_LOAD_IMMEDIATE, uint32_t(microcode.size()) + 2));
    pm4.Word(type).Word(uint32_t(microcode.size()));
    for (uint32_t word : microcode) pm4.Word(word);
    processor_->ExecutePacket(kStream, pm4.words());
  };
  load(0, vertex_microcode);
  Shader* vertex = processor_->GetActiveVertexShader();
  ASSERT_NE(vertex, nullptr);
  EXPECT_EQ(vertex->GetType(), xenos::ShaderType::kVertex);
  EXPECT_EQ(vertex->GetUcodeData(), vertex_microcode);
  load(0, vertex_microcode);
  EXPECT_EQ(processor_->GetActiveVertexShader(), vertex) << "the same microcode is the cache's same shader";
  load(1, {0x77, 0x88, 0x99});
  ASSERT_NE(processor_->GetActivePixelShader(), nullptr);
  EXPECT_EQ(processor_->GetActivePixelShader()->GetType(), xenos::ShaderType::kPixel);
}

}  // namespace
}  // namespace qel::gpu::d3d12

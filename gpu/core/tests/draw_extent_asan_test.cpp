// Index buffers and vertex fetches that reach past the end of guest memory:
// the estimator and the interpreter read nothing outside. Built with the
// address sanitizer, with the sources compiled into the test.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/core/draw_extent_estimator.h"
#include "gpu/core/draw_registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
namespace reg = xenos::reg;

// Guest memory in a heap block of exactly its size, so that the sanitizer sees
// every read past it.
class ExactMemory final : public IPhysicalMemory {
 public:
  explicit ExactMemory(uint32_t size) : bytes_(new uint8_t[size]()), size_(size) {}
  uint64_t GetSize() const override { return size_; }
  bool Contains(PhysicalRange range) const override {
    return uint64_t(range.start) + range.length <= size_;
  }
  Expected<const uint8_t*> GetReadView(PhysicalRange range) const override {
    if (!Contains(range)) return MakeError(kErrorInvalidArgument, "outside");
    return bytes_.get() + range.start;
  }
  Expected<uint8_t*> GetWriteView(PhysicalRange range) override {
    if (!Contains(range)) return MakeError(kErrorInvalidArgument, "outside");
    return bytes_.get() + range.start;
  }
  Expected<> StoreBE32(uint32_t, uint32_t) override { return {}; }
  Expected<uint32_t> LoadBE32(uint32_t) const override { return 0u; }
  uint8_t* data() { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t size_;
};

TEST(DrawExtentAsan, IndexBufferAndVertexFetchPastTheEndOfMemory) {
  constexpr uint32_t kSize = 64 * 1024;
  ExactMemory memory(kSize);
  xenos::RegisterFile registers;
  XenosSettings settings;
  DrawExtentEstimator estimator(registers, settings, memory);
  // The shader fetches the vertex's position Y from a buffer that also runs
  // to the end of memory.
  auto words = testing::AssembleUcode(
      UcodeText()
          .Cf("      alloc position")
          .Cf("      exece", {UcodeText::Line("vfetch_full r1.x___, r0.x, vf95, DataFormat=FMT_32_32_32_32_FLOAT, "
                                              "Stride=4"),
                              UcodeText::Line("add oPos, r1.yxyy, c1")})
          .Build(),
      xenos::ShaderType::kVertex);
  ASSERT_TRUE(words.has_value());
  Shader shader(xenos::ShaderType::kVertex, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer buffer;
  shader.AnalyzeUcode(buffer);

  registers.Set(reg::SQ_VS_CONST, 255u << 12);
  registers.Set(reg::SHADER_CONSTANT_000_X + 7, std::bit_cast<uint32_t>(1.0f));  // c1.w
  registers.Set(reg::PA_CL_VTE_CNTL, 1u << 8);
  registers.Set(reg::PA_SU_VTX_CNTL, 1);
  registers.Set(draw_reg::VGT_MAX_VTX_INDX, 0xFFFFFF);
  // Vertex data: word base kSize / 4 - 4, size far past the end.
  registers.Set(reg::SHADER_CONSTANT_FETCH_00_0, ((kSize / 4 - 4) << 2) | 3);
  registers.Set(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0xFFFFFFu << 2);
  const float y = 42.0f;
  uint32_t big = std::byteswap(std::bit_cast<uint32_t>(y));
  std::memcpy(memory.data() + kSize - 16, &big, 4);
  // Indices: 16-bit, the last element of memory holds 0, the rest lie past it.
  registers.Set(reg::VGT_DMA_BASE, kSize - 2);
  registers.Set(reg::VGT_DMA_SIZE, 0xFFFFFFu);
  registers.Set(reg::VGT_DRAW_INITIATOR, 4u | (1000u << 16));
  EXPECT_EQ(estimator.ComputeVertexMaxY(shader), 42u);
  // 32-bit indices one byte before the end.
  registers.Set(reg::VGT_DMA_BASE, kSize - 1);
  registers.Set(reg::VGT_DRAW_INITIATOR, 4u | (1u << 11) | (1000u << 16));
  EXPECT_EQ(estimator.ComputeVertexMaxY(shader), 42u);
}

}  // namespace
}  // namespace qel::gpu

// The root parameters of draws in both binding layouts on lavapipe: what a
// draw records when nothing, one constant, or the guest memory access
// changed, and what a new frame rewrites.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::Records;
using Kind = RecordedCommandList::Kind;

// A recorded root parameter: its kind and index.
struct Parameter {
  Kind kind;
  uint32_t index;
  bool operator==(const Parameter&) const = default;
};

class D3D12BindingsTest : public D3D12CommandProcessorTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(GetParam()));
    ASSERT_TRUE(SetupContextPastFirstSubmission());
    if (processor_->IsBindless() != GetParam()) GTEST_SKIP() << "no bindless layout on this device";
    ASSERT_TRUE(processor_->BeginSubmission());
    vertex_ = Translated("max oPos, c5, c5", xenos::ShaderType::kVertex);
    pixel_ = Translated("tfetch2D r1, r0.xy, tf0", xenos::ShaderType::kPixel);
    ASSERT_TRUE(vertex_ && pixel_);
    root_ = processor_->GetRootSignature(*vertex_, pixel_, false);
    ASSERT_NE(root_, nullptr);
  }
  D3D12Shader* Translated(const std::string& line, xenos::ShaderType type) {
    auto words = gpu::testing::AssembleUcodeBigEndian(gpu::testing::PixelUcode(line), type);
    if (!words) return nullptr;
    D3D12PipelineCache& cache = *processor_->GetPipelineCache();
    D3D12Shader* shader = cache.LoadShader(type, words->data(), uint32_t(words->size()));
    cache.AnalyzeShaderUcode(*shader);
    const uint64_t modification =
        type == xenos::ShaderType::kPixel ? cache.GetTranslator().GetDefaultPixelShaderModification(0) : 0;
    auto* translation = static_cast<D3D12Shader::D3D12Translation*>(shader->GetOrCreateTranslation(modification));
    return cache.TranslateForDraw(*translation) ? shader : nullptr;
  }
  // The root parameters recorded by one update.
  std::vector<Parameter> Update(bool uav = false) {
    const size_t before = Records(processor_->GetDeferredCommandList()).size();
    EXPECT_TRUE(processor_->UpdateBindings(*vertex_, pixel_, root_, uav));
    std::vector<Parameter> out;
    const auto records = Records(processor_->GetDeferredCommandList());
    for (size_t i = before; i < records.size(); ++i) {
      if (records[i].kind != Kind::kSetGraphicsRootConstantBufferView &&
          records[i].kind != Kind::kSetGraphicsRootDescriptorTable) {
        continue;
      }
      uint32_t index;
      std::memcpy(&index, records[i].arguments, 4);
      out.push_back({records[i].kind, index});
    }
    return out;
  }
  bool bindless() const { return GetParam(); }

  D3D12Shader* vertex_ = nullptr;
  D3D12Shader* pixel_ = nullptr;
  ID3D12RootSignature* root_ = nullptr;
};

constexpr Kind kCBV = Kind::kSetGraphicsRootConstantBufferView;
constexpr Kind kTable = Kind::kSetGraphicsRootDescriptorTable;

TEST_P(D3D12BindingsTest, UnchangedDrawsRecordNothingAndOneChangeRecordsOneParameter) {
  const std::vector<Parameter> first = Update();
  // Five constant buffers, the guest memory table, and the textures and
  // samplers (two tables bindful; indices and both heaps bindless).
  EXPECT_EQ(first.size(), bindless() ? 10u : 8u);
  EXPECT_TRUE(Update().empty()) << "nothing changed";

  processor_->WriteRegister(0x4000 + 4 * 6, 0x3F800000);
  EXPECT_TRUE(Update().empty()) << "a constant the vertex shader does not read";
  processor_->WriteRegister(0x4000 + 4 * 5, 0x3F800000);
  EXPECT_EQ(Update(), (std::vector<Parameter>{{kCBV, 1}})) << "only the vertex float constants";

  // Writing guest memory through memexport swaps only the memory table.
  const uint32_t memory_table = bindless() ? 7 : 5;
  EXPECT_EQ(Update(true), (std::vector<Parameter>{{kTable, memory_table}}));
  EXPECT_EQ(Update(false), (std::vector<Parameter>{{kTable, memory_table}}));
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_P(D3D12BindingsTest, ANewFrameRecordsEveryParameterOnceAgain) {
  Update();
  ASSERT_TRUE(processor_->EndSubmission(true));
  ASSERT_TRUE(processor_->BeginSubmission());
  const std::vector<Parameter> again = Update();
  // A new submission rebinds the root signature, so every parameter comes
  // again; the new frame's uploads and pages are what they point at.
  EXPECT_EQ(again.size(), bindless() ? 10u : 8u);
  EXPECT_TRUE(Update().empty());
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_P(D3D12BindingsTest, AShaderWithoutFloatConstantsStillGetsOneConstantBound) {
  D3D12Shader* plain = Translated("max oPos, r0, r0", xenos::ShaderType::kVertex);
  ASSERT_NE(plain, nullptr);
  ID3D12RootSignature* root = processor_->GetRootSignature(*plain, nullptr, false);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(processor_->UpdateBindings(*plain, nullptr, root, false));
  EXPECT_TRUE(processor_->GetConstantBuffersUpToDate() & D3D12CommandProcessor::kConstantBufferFloatVertex);
  EXPECT_TRUE(processor_->GetConstantBuffersUpToDate() & D3D12CommandProcessor::kConstantBufferFloatPixel)
      << "16 bytes without a pixel shader";
  ASSERT_TRUE(processor_->EndSubmission(false));
}

// What one layout alone has: the bindful layout's view pages, the bindless
// layout's sampler heap.
class D3D12BindfulBindingsTest : public D3D12BindingsTest {};
class D3D12BindlessBindingsTest : public D3D12BindingsTest {};

TEST_P(D3D12BindfulBindingsTest, ANewViewPageRewritesTheTextureTablesOfBothStages) {
  // Both stages fetch a texture; two pixel shaders of different layouts in
  // turn rewrite the pixel textures each time, in views of the page, until the
  // page is full.
  D3D12Shader* vertex = Translated("tfetch2D r1, r0.xy, tf1", xenos::ShaderType::kVertex);
  D3D12Shader* other_pixel = Translated("tfetch2D r1, r0.xy, tf2", xenos::ShaderType::kPixel);
  ASSERT_TRUE(vertex && other_pixel);
  ID3D12RootSignature* root = processor_->GetRootSignature(*vertex, pixel_, false);
  ASSERT_EQ(processor_->GetRootSignature(*vertex, other_pixel, false), root) << "one root signature for both";
  // Bindful tables: guest memory 5, pixel textures 6 and samplers 7, vertex
  // textures 8 and samplers 9.
  const auto tables = [&](D3D12Shader* pixel) {
    const size_t before = Records(processor_->GetDeferredCommandList()).size();
    EXPECT_TRUE(processor_->UpdateBindings(*vertex, pixel, root, false));
    std::vector<uint32_t> out;
    const auto records = Records(processor_->GetDeferredCommandList());
    for (size_t i = before; i < records.size(); ++i) {
      if (records[i].kind != kTable) continue;
      uint32_t index;
      std::memcpy(&index, records[i].arguments, 4);
      if (index != 7 && index != 9) out.push_back(index);  // sampler pages fill on their own
    }
    return out;
  };
  tables(pixel_);
  std::vector<uint32_t> switched;
  uint32_t draws = 0;
  for (; draws < 2 * D3D12CommandProcessor::kViewHeapPageSize && switched.empty(); ++draws) {
    std::vector<uint32_t> recorded = tables(draws % 2 ? pixel_ : other_pixel);
    if (recorded == std::vector<uint32_t>{6}) continue;
    switched = std::move(recorded);
  }
  ASSERT_FALSE(switched.empty()) << "no new page";
  // Each draw took the pixel shader's views; the page held 32,768.
  const uint32_t views = uint32_t(pixel_->texture_binding_list().size());
  EXPECT_GT((draws + 1) * views, D3D12CommandProcessor::kViewHeapPageSize - 16) << "not before the page is full";
  std::sort(switched.begin(), switched.end());
  EXPECT_EQ(switched, (std::vector<uint32_t>{5, 6, 8})) << "guest memory and both stages' textures";
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_P(D3D12BindlessBindingsTest, TheSamplerKeyAfterAFullBindlessHeapStartsAFreshHeap) {
  // Texture fetch constant 0 with varied clamp, filter and mip fields: each
  // new sampler key takes one more heap entry.
  uint32_t seed = 1;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  uint32_t previous = processor_->GetBindlessSamplerCount();
  for (uint32_t attempt = 0; attempt < 100000 && previous < D3D12CommandProcessor::kSamplerHeapSize; ++attempt) {
    processor_->WriteRegister(0x4800, (next() & ~3u) | 2);
    processor_->WriteRegister(0x4803, next());
    processor_->WriteRegister(0x4805, next());
    ASSERT_TRUE(processor_->UpdateBindings(*vertex_, pixel_, root_, false));
    const uint32_t count = processor_->GetBindlessSamplerCount();
    ASSERT_LE(count, previous + 1) << "one sampler";
    previous = count;
  }
  ASSERT_EQ(previous, D3D12CommandProcessor::kSamplerHeapSize);
  EXPECT_EQ(processor_->GetRetiredSamplerHeapCount(), 0u);

  // Keys already in the heap still fit; the next new one does not.
  std::vector<Parameter> switched;
  for (uint32_t attempt = 0; attempt < 100000 && switched.empty(); ++attempt) {
    processor_->WriteRegister(0x4800, (next() & ~3u) | 2);
    processor_->WriteRegister(0x4803, next());
    processor_->WriteRegister(0x4805, next());
    const size_t records = Records(processor_->GetDeferredCommandList()).size();
    const std::vector<Parameter> parameters = Update();
    if (processor_->GetRetiredSamplerHeapCount() == 0) {
      ASSERT_EQ(processor_->GetBindlessSamplerCount(), D3D12CommandProcessor::kSamplerHeapSize);
      continue;
    }
    switched = parameters;
    size_t heap_sets = 0;
    const auto all = Records(processor_->GetDeferredCommandList());
    for (size_t i = records; i < all.size(); ++i) heap_sets += all[i].kind == Kind::kSetDescriptorHeaps;
    EXPECT_EQ(heap_sets, 1u) << "the fresh heap is bound";
  }
  ASSERT_FALSE(switched.empty()) << "no further sampler key";
  EXPECT_EQ(processor_->GetRetiredSamplerHeapCount(), 1u);
  EXPECT_EQ(processor_->GetBindlessSamplerCount(), 1u) << "the new key alone in the fresh heap";
  // The sampler heap table and the pixel shader's descriptor indices.
  EXPECT_NE(std::find(switched.begin(), switched.end(), Parameter{kTable, 8}), switched.end());
  EXPECT_NE(std::find(switched.begin(), switched.end(), Parameter{kCBV, 3}), switched.end());
  ASSERT_TRUE(processor_->EndSubmission(false));
}

std::string LayoutName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Bindless" : "Bindful"; }

INSTANTIATE_TEST_SUITE_P(Layouts, D3D12BindingsTest, ::testing::Values(false, true), LayoutName);
INSTANTIATE_TEST_SUITE_P(Layouts, D3D12BindfulBindingsTest, ::testing::Values(false), LayoutName);
INSTANTIATE_TEST_SUITE_P(Layouts, D3D12BindlessBindingsTest, ::testing::Values(true), LayoutName);

}  // namespace
}  // namespace qel::gpu::d3d12

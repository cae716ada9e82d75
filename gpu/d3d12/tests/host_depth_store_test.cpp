// The host depth store passes on lavapipe: a float texture whose every sample
// holds its own coordinates goes through the render target cache's pipelines
// into a buffer, which must hold each sample at the EDRAM word of its tile.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "kFullscreenTriangleVs.h"
#include "kSampleCoordinatesPs.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::OpenList;

// Checks the compute pass that copies a rectangle of a float texture into an EDRAM-ordered buffer,
// by comparing the whole buffer with a CPU model. For each StoreCase, Store fills a texture on the
// GPU, dispatches the render target cache's pipeline and reads the buffer back, while ModelWords
// computes the same words on the CPU. Both sides rely on the value formula in SampleValue, so a
// misplaced sample shows up as a wrong word. Words outside the rectangle must stay zero on both
// sides.
struct StoreCase {
  // log2 of the sample count; a 2x target without native 2x is 4 samples.
  uint32_t msaa_samples;
  // Selects which two samples form the 2x pair: 1 and 0 when set, 0 and 3 otherwise.
  bool native_2x;
  uint32_t scale_x, scale_y;
  uint32_t pitch_tiles;
  // Guest pixels.
  uint32_t x, y, width, height;
};

// The leading 1 keeps even sample 0 of pixel (0, 0) apart from the zeroed buffer. Values are
// distinct while x and y stay below 1024, and they stay below 2^24, so a float holds them exactly.
// Pixel (72, 8), sample 0, gives 1 + 72 + 8192 = 8265.
float SampleValue(uint32_t x, uint32_t y, uint32_t sample) { return float(1 + x + 1024 * y + (sample << 20)); }

// Where each host sample of the rectangle lands: EDRAM sample coordinates
// (a 2x pair in two rows, a 4x quad 2 x 2), tiles of 80 x 16 samples times
// the scale, `pitch_tiles` a row.
std::vector<uint32_t> ModelWords(const StoreCase& c, size_t word_count) {
  // Words the rectangle does not cover keep this zero, which matches the cleared buffer in Store.
  std::vector<uint32_t> words(word_count, 0);
  const uint32_t tile_width = 80 * c.scale_x, tile_height = 16 * c.scale_y;
  auto store = [&](uint32_t column, uint32_t row, float value) {
    // Tiles are numbered row by row, and each one is contiguous in the buffer. At scale 1 and
    // pitch 3, sample (80, 16) is in tile 1 * 3 + 1 = 4, so it lands on word 4 * 1280 = 5120.
    const uint32_t tile = row / tile_height * c.pitch_tiles + column / tile_width;
    words[size_t(tile) * tile_width * tile_height + row % tile_height * tile_width + column % tile_width] =
        std::bit_cast<uint32_t>(value);
  };
  // The rectangle is given in guest pixels but walked in host pixels, so at scale 2 a guest pixel
  // yields 2 x 2 stored pixels.
  for (uint32_t y = c.y * c.scale_y; y < (c.y + c.height) * c.scale_y; ++y) {
    for (uint32_t x = c.x * c.scale_x; x < (c.x + c.width) * c.scale_x; ++x) {
      switch (c.msaa_samples) {
        case 0:
          store(x, y, SampleValue(x, y, 0));
          break;
        case 1:
          for (uint32_t row = 0; row < 2; ++row) {
            // Without native 2x, the upper row takes sample 0 and the lower row sample 3. With it
            // the order is reversed: sample 1 above sample 0.
            const uint32_t sample = c.native_2x ? 1 - row : 3 * row;
            store(x, 2 * y + row, SampleValue(x, y, sample));
          }
          break;
        default:
          for (uint32_t sample = 0; sample < 4; ++sample) {
            // Bit 0 of the sample index picks the column and bit 1 the row, so sample 2 goes to
            // the lower left.
            store(2 * x + (sample & 1), 2 * y + (sample >> 1), SampleValue(x, y, sample));
          }
          break;
      }
    }
  }
  return words;
}

// Store reports setup failures through EXPECT and an empty vector, since a function returning a
// value cannot use ASSERT. The caller has to check the size before reading any words.
class D3D12HostDepthStoreTest : public D3D12CommandProcessorTest {
 protected:
  ID3D12Device* device() { return provider().GetDevice(); }

  // Runs the store of `c` and returns the first `word_count` words of the
  // zeroed destination buffer.
  std::vector<uint32_t> Store(const StoreCase& c, size_t word_count) {
    D3D12RenderTargetCache& cache = *processor_->GetRenderTargetCache();
    // Both 2x variants use a 4-sample texture too; native_2x reaches the shader only as a constant
    // bit.
    const uint32_t texture_samples = c.msaa_samples ? 4 : 1;
    // The texture spans the full tile pitch. With 4x each pixel is two samples wide, so 3 tiles at
    // scale 1 give 3 * 80 / 2 = 120 pixels.
    const uint32_t width = c.pitch_tiles * 80 * c.scale_x / (c.msaa_samples >= 2 ? 2 : 1);
    // Sixteen extra guest rows below the rectangle are filled as well, so storing too many rows
    // would put nonzero values where the model has zeros.
    const uint32_t height = (c.y + c.height + 16) * c.scale_y;

    D3D12_RESOURCE_DESC texture_desc = {};
    texture_desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    texture_desc.Width = width;
    texture_desc.Height = height;
    texture_desc.DepthOrArraySize = 1;
    texture_desc.MipLevels = 1;
    texture_desc.Format = DXGI_FORMAT_R32_FLOAT;
    texture_desc.SampleDesc.Count = texture_samples;
    texture_desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    texture_desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    ComPtr<ID3D12Resource> texture;
    EXPECT_TRUE(SUCCEEDED(device()->CreateCommittedResource(&kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE,
                                                            &texture_desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                            nullptr, IID_ID3D12Resource,
                                                            texture.ReleaseAndGetVoidAddress())));
    const uint64_t buffer_size = word_count * 4;
    ComPtr<ID3D12Resource> edram;
    {
      D3D12_RESOURCE_DESC desc;
      FillBufferResourceDesc(desc, buffer_size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
      EXPECT_TRUE(SUCCEEDED(device()->CreateCommittedResource(&kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE, &desc,
                                                              D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                              IID_ID3D12Resource, edram.ReleaseAndGetVoidAddress())));
    }
    ComPtr<ID3D12Resource> zeros = CreateBuffer(buffer_size, D3D12_HEAP_TYPE_UPLOAD);
    ComPtr<ID3D12Resource> readback = CreateBuffer(buffer_size, D3D12_HEAP_TYPE_READBACK);
    if (!texture || !edram || !zeros || !readback) return {};
    void* mapping = nullptr;
    if (FAILED(zeros->Map(0, nullptr, &mapping))) return {};
    std::memset(mapping, 0, buffer_size);
    zeros->Unmap(0, nullptr);

    ComPtr<ID3D12DescriptorHeap> rtv_heap, view_heap;
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    EXPECT_TRUE(SUCCEEDED(
        device()->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap, rtv_heap.ReleaseAndGetVoidAddress())));
    // Slot 0 holds the texture's view and slot 1 the buffer's. The heap must be shader visible
    // because the compute root tables point into it.
    heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    EXPECT_TRUE(SUCCEEDED(
        device()->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap, view_heap.ReleaseAndGetVoidAddress())));
    if (!rtv_heap || !view_heap) return {};
    const uint32_t view_size = device()->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    device()->CreateRenderTargetView(texture.Get(), nullptr, rtv_heap->GetCPUDescriptorHandleForHeapStart());
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = DXGI_FORMAT_R32_FLOAT;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    if (texture_samples > 1) {
      srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
    } else {
      srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
      srv.Texture2D.MipLevels = 1;
    }
    D3D12_CPU_DESCRIPTOR_HANDLE cpu = view_heap->GetCPUDescriptorHandleForHeapStart();
    device()->CreateShaderResourceView(texture.Get(), &srv, cpu);
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    uav.Format = DXGI_FORMAT_R32G32B32A32_UINT;
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    // An element of this format is 16 bytes, or four EDRAM words, so the word count must be a
    // multiple of 4.
    uav.Buffer.NumElements = UINT(buffer_size / 16);
    device()->CreateUnorderedAccessView(edram.Get(), nullptr, &uav, {cpu.ptr + view_size});

    // The fill pipeline.
    D3D12_ROOT_SIGNATURE_DESC signature_desc = {};
    ComPtr<ID3D12RootSignature> fill_signature = CreateRootSignature(provider(), signature_desc);
    D3D12_GRAPHICS_PIPELINE_STATE_DESC fill = {};
    fill.pRootSignature = fill_signature.Get();
    fill.VS = {kFullscreenTriangleVs, sizeof(kFullscreenTriangleVs)};
    fill.PS = {kSampleCoordinatesPs, sizeof(kSampleCoordinatesPs)};
    fill.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    // A zero mask would discard every sample, so all bits are set explicitly.
    fill.SampleMask = UINT_MAX;
    fill.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    fill.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    fill.RasterizerState.DepthClipEnable = TRUE;
    fill.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    fill.NumRenderTargets = 1;
    fill.RTVFormats[0] = DXGI_FORMAT_R32_FLOAT;
    fill.SampleDesc.Count = texture_samples;
    ComPtr<ID3D12PipelineState> fill_pipeline;
    EXPECT_TRUE(SUCCEEDED(device()->CreateGraphicsPipelineState(&fill, IID_ID3D12PipelineState,
                                                               fill_pipeline.ReleaseAndGetVoidAddress())));
    if (!fill_signature || !fill_pipeline) return {};

    OpenList open = OpenCommandList();
    // A command list holds no references to what it uses, so the resources, heaps and pipelines
    // above must stay alive until SubmitAndWait returns.
    ID3D12GraphicsCommandList* list = open.list.Get();
    if (!list) return {};
    // The clear is recorded first, while the buffer is still a copy destination; the barrier below
    // then opens it to shader writes.
    list->CopyBufferRegion(edram.Get(), 0, zeros.Get(), 0, buffer_size);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtv_heap->GetCPUDescriptorHandleForHeapStart();
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    const D3D12_VIEWPORT viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    const D3D12_RECT scissor = {0, 0, LONG(width), LONG(height)};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    list->SetGraphicsRootSignature(fill_signature.Get());
    list->SetPipelineState(fill_pipeline.Get());
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->DrawInstanced(3, 1, 0, 0);
    D3D12_RESOURCE_BARRIER barriers[2] = {};
    barriers[0].Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barriers[0].Transition = {texture.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                              D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE};
    barriers[1].Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barriers[1].Transition = {edram.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_DEST,
                              D3D12_RESOURCE_STATE_UNORDERED_ACCESS};
    // The draw has to finish before the compute shader reads the texture, and the zero copy before
    // it writes the buffer.
    list->ResourceBarrier(2, barriers);

    ID3D12DescriptorHeap* heaps[] = {view_heap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootSignature(cache.GetHostDepthStoreRootSignature());
    list->SetPipelineState(cache.GetHostDepthStorePipeline(c.msaa_samples));
    const D3D12_GPU_DESCRIPTOR_HANDLE gpu = view_heap->GetGPUDescriptorHandleForHeapStart();
    list->SetComputeRootDescriptorTable(1, gpu);
    list->SetComputeRootDescriptorTable(2, {gpu.ptr + view_size});
    // Position and width are packed in units of 8 guest pixels, so they must be multiples of 8.
    // The first case packs x 72 as 9, y 8 as 1 and width 24 as 2. Height is not passed; only the
    // number of groups in y limits it.
    const uint32_t constants[2] = {
        (c.x / 8) | (c.y / 8) << 10 | (c.width / 8 - 1) << 20,
        c.pitch_tiles | c.scale_x << 10 | c.scale_y << 13 | uint32_t(c.native_2x) << 16};
    list->SetComputeRoot32BitConstants(0, 2, constants, 0);
    // One group more in x than the rectangle needs: its threads store nothing.
    const uint32_t groups_x = (c.scale_x * (c.msaa_samples >= 2 ? 2 : 1) * c.width + 63) / 64 + 1;
    // Groups advance 8 sample rows, and any multisampling doubles the rows. The division is exact
    // because heights are multiples of 8: 16 rows without multisampling need 2 groups.
    const uint32_t groups_y = c.scale_y * (c.msaa_samples ? 2 : 1) * c.height / 8;
    list->Dispatch(groups_x, groups_y, 1);
    barriers[1].Transition.StateBefore = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    barriers[1].Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_SOURCE;
    // Makes the shader's writes complete and visible before the copy to the readback buffer.
    list->ResourceBarrier(1, &barriers[1]);
    list->CopyBufferRegion(readback.Get(), 0, edram.Get(), 0, buffer_size);
    if (!SubmitAndWait(list)) return {};
    std::vector<uint32_t> words(word_count);
    const D3D12_RANGE range = {0, size_t(buffer_size)};
    if (FAILED(readback->Map(0, &range, &mapping))) return {};
    std::memcpy(words.data(), mapping, buffer_size);
    readback->Unmap(0, nullptr);
    return words;
  }
};

TEST_F(D3D12HostDepthStoreTest, EverySampleOfTheRectangleLandsOnItsEdramWord) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContext());
  // Any new case must keep x, y, width and height multiples of 8 and fit within the pitch and the
  // four tile rows allocated below.
  const StoreCase cases[] = {
      // Across a tile column boundary (x 80) and a tile row boundary (y 16).
      {0, false, 1, 1, 3, 72, 8, 24, 16},
      {0, false, 2, 2, 2, 72, 8, 16, 8},
      // 2x held as 4x (samples 0 and 3), then native (samples 1 and 0).
      {1, false, 1, 1, 3, 16, 0, 80, 16},
      {1, true, 1, 1, 3, 16, 0, 80, 16},
      {1, false, 2, 1, 2, 32, 8, 48, 8},
      // 4x: a tile is 40 pixels wide.
      {2, false, 1, 1, 3, 32, 0, 24, 8},
      {2, false, 2, 2, 2, 16, 8, 32, 8},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "samples " << (1u << c.msaa_samples) << " native " << c.native_2x
                                      << " scale " << c.scale_x << "x" << c.scale_y << " rectangle " << c.x << ","
                                      << c.y << " " << c.width << "x" << c.height);
    // Four rows of tiles are allocated, more than any case fills, so part of the buffer must come
    // back untouched. The first case has 3 * 4 * 1280 = 15360 words.
    const size_t word_count = size_t(c.pitch_tiles) * 4 * 80 * c.scale_x * 16 * c.scale_y;
    const std::vector<uint32_t> words = Store(c, word_count);
    // Stops before the loop, which would otherwise index the empty vector of a failed Store.
    ASSERT_EQ(words.size(), word_count);
    const std::vector<uint32_t> model = ModelWords(c, word_count);
    size_t mismatches = 0;
    for (size_t i = 0; i < word_count; ++i) {
      // The whole buffer is compared, including words outside the rectangle. Only the first four
      // mismatches are printed, but all are counted.
      if (words[i] != model[i] && ++mismatches <= 4) {
        ADD_FAILURE() << "word " << i << ": " << std::hex << words[i] << " expected " << model[i];
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12

#pragma once

// The Direct3D 12 overlay drawer: textured, coloured triangles and lines with
// clip rectangles, recorded into the presenter's command list while it
// paints. Everything the GPU may still read (vertices, indices, texture
// uploads, destroyed textures) is kept until the presenter's submission that
// used it completes. Runs on the thread that paints; not thread-safe.

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/core/presentation.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_descriptor_heap_pool.h"
#include "gpu/d3d12/d3d12_overlay_draw_context.h"
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"

namespace qel::gpu::d3d12 {

class D3D12Provider;

class D3D12ImmediateDrawer final : public OverlayDrawer {
 public:
  static constexpr uint32_t kVertexSize = 20;
  static constexpr uint64_t kVertexIndexPageSize = uint64_t{2} << 20;
  static constexpr uint32_t kTextureDescriptorHeapSize = 2048;
  static constexpr uint32_t kSamplerCount = 4;
  static constexpr uint32_t kPrimitiveLines = 0;

  class D3D12OverlayTexture final : public OverlayTexture {
   public:
    D3D12OverlayTexture(uint32_t width, uint32_t height, ComPtr<ID3D12Resource> resource, uint8_t sampler_index,
                        D3D12ImmediateDrawer* drawer)
        : width(width), height(height), resource(std::move(resource)), sampler_index(sampler_index), drawer(drawer) {}
    ~D3D12OverlayTexture() override;
    uint32_t width, height;
    ComPtr<ID3D12Resource> resource;
    uint8_t sampler_index;
    D3D12ImmediateDrawer* drawer;
    size_t list_index = 0;
    uint64_t last_submission = 0;
  };

  static std::span<const uint8_t> GetVertexShader();
  static std::span<const uint8_t> GetPixelShader();

  explicit D3D12ImmediateDrawer(const D3D12Provider& provider) : provider_(provider) {}
  ~D3D12ImmediateDrawer() override;
  bool Initialize();

  // `filter` 0 nearest, 1 linear; RGBA8 rows of width × 4 bytes.
  std::expected<std::unique_ptr<OverlayTexture>, std::string> CreateOverlayTexture(uint32_t width, uint32_t height,
                                                                                   bool filter, bool repeat,
                                                                                   const uint8_t* rgba) override;
  void Begin(OverlayDrawContext& context, float coordinate_space_width, float coordinate_space_height) override;
  void BeginBatch(const OverlayDrawBatch& batch) override;
  void DrawPrimitives(const OverlayDraw& draw) override;
  void EndBatch() override;
  void End() override;

  // For tests.
  size_t GetTextureCount() const { return textures_.size(); }
  size_t GetPendingUploadCount() const { return pending_uploads_.size(); }
  size_t GetUploadsInFlightCount() const { return uploads_in_flight_.size(); }
  size_t GetDeferredDeletionCount() const { return deferred_deletions_.size(); }
  ID3D12PipelineState* GetPipeline(bool lines) const { return lines ? line_pipeline_.Get() : triangle_pipeline_.Get(); }

 protected:
  void OnLeavePresenter() override;

 private:
  struct PendingUpload {
    ComPtr<ID3D12Resource> texture;
    ComPtr<ID3D12Resource> upload;
  };
  struct QueuedResource {
    ComPtr<ID3D12Resource> resource;
    uint64_t submission;
  };

  // A texture in the copy destination state with its upload queued; null
  // (logged, `error` set) on failure.
  ComPtr<ID3D12Resource> CreateTextureResource(uint32_t width, uint32_t height, const uint8_t* rgba,
                                               std::string& error);
  void RunPendingUploads();
  void DestroyTexture(D3D12OverlayTexture& texture);
  void AwaitCurrentSubmission();
  ID3D12GraphicsCommandList* command_list() const;

  const D3D12Provider& provider_;
  ComPtr<ID3D12RootSignature> root_signature_;
  ComPtr<ID3D12PipelineState> triangle_pipeline_;
  ComPtr<ID3D12PipelineState> line_pipeline_;
  ComPtr<ID3D12DescriptorHeap> sampler_heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE sampler_heap_cpu_start_ = {};
  D3D12_GPU_DESCRIPTOR_HANDLE sampler_heap_gpu_start_ = {};

  ComPtr<ID3D12Resource> white_texture_;
  std::vector<D3D12OverlayTexture*> textures_;
  std::vector<PendingUpload> pending_uploads_;
  std::deque<QueuedResource> uploads_in_flight_;
  std::deque<QueuedResource> deferred_deletions_;
  std::unique_ptr<D3D12UploadBufferPool> vertex_index_pool_;
  std::unique_ptr<D3D12DescriptorHeapPool> texture_descriptor_pool_;

  uint64_t current_submission_ = 0;
  uint64_t completed_submission_ = 0;
  bool batch_open_ = false;
  bool batch_indexed_ = false;
  // The state bound in the current paint.
  D3D12_RECT bound_scissor_ = {};
  uint8_t bound_topology_ = 0;
  ID3D12Resource* bound_texture_ = nullptr;
  uint64_t bound_heap_index_ = D3D12DescriptorHeapPool::kHeapIndexInvalid;
  uint32_t bound_sampler_index_ = kSamplerCount;
};

}  // namespace qel::gpu::d3d12

// The overlay drawer on Direct3D 12.

#include "gpu/d3d12/d3d12_immediate_drawer.h"

#include <climits>
#include <cstring>
#include <exception>
#include <iterator>

#include <fmt/format.h>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"
#include "kImmediatePs.h"
#include "kImmediateVs.h"

namespace qel::gpu::d3d12 {

namespace {

// Identity, and all four components forced to 1 (untextured draws).
constexpr UINT kMappingIdentity = 0x1688;
// Each component has a three-bit selector counted from bit 0, and bit 12 is set as well. Selector
// 5 forces one, so 5 + (5 << 3) + (5 << 6) + (5 << 9) + 4096 gives 0x1B6D; the identity holds
// selectors 0, 1, 2 and 3.
constexpr UINT kMappingOnes = 0x1B6D;

}  // namespace

std::span<const uint8_t> D3D12ImmediateDrawer::GetVertexShader() { return kImmediateVs; }
std::span<const uint8_t> D3D12ImmediateDrawer::GetPixelShader() { return kImmediatePs; }

// `drawer` is null when the drawer was destroyed first, and then there is no list to leave.
// DestroyTexture has to run before the reset because it may copy the resource reference into the
// deferred queue. Exceptions are logged here since one that left a destructor would terminate the
// process.
D3D12ImmediateDrawer::D3D12OverlayTexture::~D3D12OverlayTexture() {
  try {
    if (drawer) drawer->DestroyTexture(*this);
    resource.Reset();
  } catch (const std::exception& e) {
    QEL_LOG(g_ui_log, log::kError, "teardown step failed, {}", e.what());
  } catch (...) {
    QEL_LOG(g_ui_log, log::kError, "teardown step failed, unknown exception");
  }
}

// Builds what the paints share. It returns false at the first failure and leaves the objects made
// so far to the destructor. Begin uses the pools and the root signature unchecked, so this must
// have succeeded before the first paint.
bool D3D12ImmediateDrawer::Initialize() {
  ID3D12Device* device = provider_.GetDevice();

  // Direct3D 12 does not let samplers share a table with views, hence two ranges and two tables,
  // each of one descriptor at register 0. The signature only points at these locals, so they must
  // live until CreateRootSignature returns.
  D3D12_DESCRIPTOR_RANGE srv_range = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0};
  D3D12_DESCRIPTOR_RANGE sampler_range = {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, 0};
  D3D12_ROOT_PARAMETER parameters[3] = {};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[0].DescriptorTable = {1, &srv_range};
  parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[1].DescriptorTable = {1, &sampler_range};
  parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  parameters[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // Register 0, space 0, two values: Begin fills them with the reciprocals of the coordinate
  // space's width and height.
  parameters[2].Constants = {0, 0, 2};
  parameters[2].ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX;
  D3D12_ROOT_SIGNATURE_DESC signature = {};
  signature.NumParameters = 3;
  signature.pParameters = parameters;
  signature.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
  root_signature_ = CreateRootSignature(provider_, signature);
  if (!root_signature_) {
    QEL_LOG(g_ui_log, log::kError, "D3D12ImmediateDrawer: Failed to create the root signature");
    return false;
  }

  // The offsets must match the vertices that BeginBatch copies unchanged: 8 bytes of position, 8
  // of texture coordinates and 4 of colour add up to kVertexSize, 20.
  const D3D12_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
  };
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = root_signature_.Get();
  desc.VS = {kImmediateVs, sizeof(kImmediateVs)};
  desc.PS = {kImmediatePs, sizeof(kImmediatePs)};
  D3D12_RENDER_TARGET_BLEND_DESC& blend = desc.BlendState.RenderTarget[0];
  blend.BlendEnable = TRUE;
  blend.SrcBlend = D3D12_BLEND_SRC_ALPHA;
  blend.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
  blend.BlendOp = D3D12_BLEND_OP_ADD;
  // Colour is blended by source alpha, but alpha is summed: 0.25 drawn over 0.5 leaves 0.75, and
  // the UNORM target clamps the sum at 1.
  blend.SrcBlendAlpha = D3D12_BLEND_ONE;
  blend.DestBlendAlpha = D3D12_BLEND_ONE;
  blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  blend.LogicOp = D3D12_LOGIC_OP_NOOP;
  blend.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  // A zero mask would discard every sample, so the zero-initialised value cannot stay.
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  // Triangles are drawn whichever way they wind.
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.InputLayout = {elements, UINT(std::size(elements))};
  desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  if (FAILED(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                 triangle_pipeline_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError, "D3D12ImmediateDrawer: Failed to create the triangle pipeline");
    return false;
  }
  // The line pipeline reuses the whole description and differs only in topology type, so a change
  // to the state above reaches both pipelines.
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
  if (FAILED(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                 line_pipeline_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError, "D3D12ImmediateDrawer: Failed to create the line pipeline");
    return false;
  }

  const D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSamplerCount,
                                                D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  if (FAILED(device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                          sampler_heap_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError, "D3D12ImmediateDrawer: Failed to create the sampler descriptor heap");
    return false;
  }
  // The start handles are kept so that a sampler's handle is just start + index × descriptor size,
  // on the CPU side here and on the GPU side in DrawPrimitives.
  sampler_heap_cpu_start_ = sampler_heap_->GetCPUDescriptorHandleForHeapStart();
  sampler_heap_gpu_start_ = sampler_heap_->GetGPUDescriptorHandleForHeapStart();
  // Index (repeat << 1) | linear.
  for (uint32_t i = 0; i < kSamplerCount; ++i) {
    D3D12_SAMPLER_DESC sampler = {};
    sampler.Filter = (i & 1) ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
    // Bit 1 picks the addressing and bit 0 the filter: index 2 is point sampling with wrap, index
    // 3 linear with wrap. CreateOverlayTexture packs its flags in the same order.
    const D3D12_TEXTURE_ADDRESS_MODE mode = (i & 2) ? D3D12_TEXTURE_ADDRESS_MODE_WRAP : D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.AddressU = mode;
    sampler.AddressV = mode;
    sampler.AddressW = mode;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;
    device->CreateSampler(&sampler, {sampler_heap_cpu_start_.ptr + i * provider_.GetDescriptorSizeSampler()});
  }

  vertex_index_pool_ = std::make_unique<D3D12UploadBufferPool>(provider_, kVertexIndexPageSize);
  texture_descriptor_pool_ = std::make_unique<D3D12DescriptorHeapPool>(
      device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kTextureDescriptorHeapSize);
  // vkd3d's null views read zeros whatever their component mapping, so
  // untextured draws sample a white texel of their own.
  const uint32_t white = 0xFFFFFFFFu;
  std::string error;
  // This only queues the texel's copy, since no command list is open yet; the first Begin records
  // it. `error` is dropped because the failure has already been logged.
  white_texture_ = CreateTextureResource(1, 1, reinterpret_cast<const uint8_t*>(&white), error);
  batch_open_ = false;
  return bool(white_texture_);
}

// Textures may outlive the drawer. They are detached and lose their resources here, so their own
// destructors later find a null `drawer` and do not touch the list. Without a presenter there is
// no wait, as OnLeavePresenter does that on the way out.
D3D12ImmediateDrawer::~D3D12ImmediateDrawer() {
  if (GetPresenter()) AwaitCurrentSubmission();
  for (D3D12OverlayTexture* texture : textures_) {
    texture->drawer = nullptr;
    texture->resource.Reset();
  }
  textures_.clear();
  texture_descriptor_pool_.reset();
  vertex_index_pool_.reset();
  deferred_deletions_.clear();
  uploads_in_flight_.clear();
  pending_uploads_.clear();
  white_texture_.Reset();
  sampler_heap_.Reset();
  line_pipeline_.Reset();
  triangle_pipeline_.Reset();
  root_signature_.Reset();
}

// The cast gives null for a missing presenter or one that does not implement the waiter interface,
// and then nothing is awaited.
void D3D12ImmediateDrawer::AwaitCurrentSubmission() {
  if (auto* waiter = dynamic_cast<D3D12PaintSubmissionWaiter*>(GetPresenter())) {
    waiter->AwaitPaintSubmission(current_submission_);
  }
}

// Needs the context of a running paint: neither a null context nor its concrete type is checked.
ID3D12GraphicsCommandList* D3D12ImmediateDrawer::command_list() const {
  return static_cast<D3D12OverlayDrawContext*>(GetOverlayDrawContext())->command_list.Get();
}

// Creates the texture and fills an upload buffer at once, but records no commands, so it can run
// outside a paint. The caller's pixels are not needed after it returns.
ComPtr<ID3D12Resource> D3D12ImmediateDrawer::CreateTextureResource(uint32_t width, uint32_t height,
                                                                   const uint8_t* rgba, std::string& error) {
  ID3D12Device* device = provider_.GetDevice();
  // Each failure goes through here, so the log and `error` carry the same text and the caller gets
  // a null pointer.
  const auto fail = [width, height, &error](std::string_view what) {
    QEL_LOG(g_ui_log, log::kError, "D3D12ImmediateDrawer: {} {}x{} texture", what, width, height);
    error = fmt::format("{} {}x{} texture", what, width, height);
    return ComPtr<ID3D12Resource>();
  };
  // Beyond the device's limits, or nothing to copy: refused before any
  // size is computed from them (the bytes are counted in 64 bits).
  if (!width || !height || width > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      height > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION || !rgba) {
    return fail("Failed to create a");
  }
  D3D12_RESOURCE_DESC desc;
  FillTexture2DResourceDesc(desc, width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> texture;
  if (FAILED(CreateCommittedResource(device, &kHeapPropertiesDefault, provider_.GetHeapFlagCreateNotZeroed(), &desc,
                                     D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                     texture.ReleaseAndGetVoidAddress()))) {
    return fail("Failed to create a");
  }
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
  UINT64 total_size = 0;
  // Rows in an upload buffer must start at multiples of 256 bytes, so the device is asked for the
  // pitch and total size. A texture 100 wide has 400-byte rows at a pitch of 512.
  device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total_size);
  D3D12_RESOURCE_DESC buffer_desc;
  FillBufferResourceDesc(buffer_desc, total_size, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> upload;
  if (FAILED(CreateCommittedResource(device, &kHeapPropertiesUpload, provider_.GetHeapFlagCreateNotZeroed(),
                                     &buffer_desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_ID3D12Resource,
                                     upload.ReleaseAndGetVoidAddress()))) {
    return fail("Failed to create an upload buffer for a");
  }
  // An empty read range tells the driver that the CPU will only write.
  const D3D12_RANGE no_read = {0, 0};
  void* mapping = nullptr;
  if (FAILED(upload->Map(0, &no_read, &mapping))) return fail("Failed to map an upload buffer for a");
  const uint64_t row = uint64_t{width} * 4;
  uint8_t* out = static_cast<uint8_t*>(mapping) + footprint.Offset;
  // At a width of 64 the row is 256 bytes, equal to the pitch, and one copy serves all rows.
  if (footprint.Footprint.RowPitch == row) {
    std::memcpy(out, rgba, size_t(row * height));
  } else {
    for (uint32_t y = 0; y < height; ++y) {
      // Only the row's own bytes are copied, not the whole pitch: the source has no padding, and
      // the buffer's size need not include padding after the last row.
      std::memcpy(out + uint64_t{y} * footprint.Footprint.RowPitch, rgba + row * y, size_t(row));
    }
  }
  upload->Unmap(0, nullptr);
  pending_uploads_.push_back({texture, std::move(upload)});
  return texture;
}

std::expected<std::unique_ptr<OverlayTexture>, std::string> D3D12ImmediateDrawer::CreateOverlayTexture(
    uint32_t width, uint32_t height, bool filter, bool repeat, const uint8_t* rgba) {
  std::string error;
  ComPtr<ID3D12Resource> texture = CreateTextureResource(width, height, rgba, error);
  if (!texture) return std::unexpected(std::move(error));
  // The sampler index is (repeat << 1) | filter, so a repeating, unfiltered texture gets 2.
  auto result = std::make_unique<D3D12OverlayTexture>(width, height, std::move(texture),
                                                      uint8_t(uint32_t(repeat) << 1 | uint32_t(filter)), this);
  // `list_index` must stay equal to the texture's position in `textures_`, which lets
  // DestroyTexture remove it without a search. The list holds plain pointers; the caller owns the
  // texture.
  result->list_index = textures_.size();
  textures_.push_back(result.get());
  return result;
}

// Removes by moving the last entry into the gap: taking A out of [A, B, C] leaves [C, B], with C's
// index now 0. For the last entry itself the move changes nothing. List order is therefore not
// creation order.
void D3D12ImmediateDrawer::DestroyTexture(D3D12OverlayTexture& texture) {
  D3D12OverlayTexture* last = textures_.back();
  textures_[texture.list_index] = last;
  last->list_index = texture.list_index;
  textures_.pop_back();
  // `last_submission` is set by draws. If that submission was not complete at the latest Begin, a
  // reference is queued, and it outlasts the texture object until a later Begin sees the
  // submission done.
  if (texture.last_submission > completed_submission_) {
    deferred_deletions_.push_back({texture.resource, texture.last_submission});
  }
}

// Records the queued copies into the current paint's list. Begin calls it for textures made
// between paints, DrawPrimitives for those made during one.
void D3D12ImmediateDrawer::RunPendingUploads() {
  if (pending_uploads_.empty()) return;
  ID3D12GraphicsCommandList* list = command_list();
  ID3D12Device* device = provider_.GetDevice();
  std::vector<D3D12_RESOURCE_BARRIER> barriers;
  barriers.reserve(pending_uploads_.size());
  for (PendingUpload& pending : pending_uploads_) {
    D3D12_RESOURCE_DESC desc;
    pending.texture->GetDesc(&desc);
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = pending.texture.Get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.SubresourceIndex = 0;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = pending.upload.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    // Same description and base offset 0 as in CreateTextureResource, so this yields the layout
    // the buffer was filled with.
    device->GetCopyableFootprints(&desc, 0, 1, 0, &from.PlacedFootprint, nullptr, nullptr, nullptr);
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = pending.texture.Get();
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    // Textures are created as copy destinations and change state once, here; draws then sample
    // them without further barriers.
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_COPY_DEST;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    barriers.push_back(barrier);
    // The GPU reads the buffer when the list executes, so it is kept under this submission's
    // number until that completes.
    uploads_in_flight_.push_back({std::move(pending.upload), current_submission_});
  }
  // One call covers all the textures, and the early return above ensures there is at least one
  // barrier.
  list->ResourceBarrier(UINT(barriers.size()), barriers.data());
  // The textures are referenced by the barriers until the list is recorded;
  // their owners keep them past that.
  pending_uploads_.clear();
}

// Takes the paint's submission numbers first, because the clean-up and the uploads below depend on
// them. It then frees what the GPU has finished with, records waiting uploads and sets the state
// that holds for the whole paint.
void D3D12ImmediateDrawer::Begin(OverlayDrawContext& context, float coordinate_space_width,
                                 float coordinate_space_height) {
  OverlayDrawer::Begin(context, coordinate_space_width, coordinate_space_height);
  auto& d3d12_context = static_cast<D3D12OverlayDrawContext&>(context);
  current_submission_ = d3d12_context.overlay_submission;
  completed_submission_ = d3d12_context.overlay_completed;

  // Textures are destroyed in any order: every finished one goes.
  std::erase_if(deferred_deletions_, [this](const QueuedResource& r) { return r.submission <= completed_submission_; });
  // Uploads are queued in submission order, so the loop can stop at the first unfinished one: with
  // 5, 5, 6 queued and 5 completed, two go.
  while (!uploads_in_flight_.empty() && uploads_in_flight_.front().submission <= completed_submission_) {
    uploads_in_flight_.pop_front();
  }
  RunPendingUploads();
  texture_descriptor_pool_->Reclaim(completed_submission_);
  vertex_index_pool_->Reclaim(completed_submission_);

  ID3D12GraphicsCommandList* list = d3d12_context.command_list.Get();
  const D3D12_VIEWPORT viewport = {0.0f, 0.0f, float(context.render_target_width),
                                   float(context.render_target_height), 0.0f, 1.0f};
  list->RSSetViewports(1, &viewport);
  list->SetGraphicsRootSignature(root_signature_.Get());
  // Both sizes must be nonzero. A width of 1280 gives 1/1280, which scales x = 640 to 0.5.
  const float size_inv[2] = {1.0f / GetCoordinateSpaceWidth(), 1.0f / GetCoordinateSpaceHeight()};
  list->SetGraphicsRoot32BitConstants(2, 2, size_inv, 0);

  // The cached bindings describe one paint's command list and mean nothing in the next, so each
  // gets a value that makes the first draw bind afresh. For the sampler that is kSamplerCount, one
  // past the last valid index.
  bound_scissor_ = {};
  bound_topology_ = uint8_t(D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
  bound_texture_ = nullptr;
  bound_heap_index_ = D3D12DescriptorHeapPool::kHeapIndexInvalid;
  bound_sampler_index_ = kSamplerCount;
}

// Copies the batch into pool memory tagged with the current submission and binds it, so the
// caller's arrays are free once this returns.
void D3D12ImmediateDrawer::BeginBatch(const OverlayDrawBatch& batch) {
  // Stays false until all buffers are in place; after a failed request the batch's draws are
  // skipped instead of reading the previous batch's buffers.
  batch_open_ = false;
  ID3D12GraphicsCommandList* list = command_list();
  // The product is taken in 64 bits so that a large count cannot wrap; 4 vertices take 80 bytes.
  const uint64_t vertices_size = uint64_t{batch.vertex_count} * kVertexSize;
  D3D12_GPU_VIRTUAL_ADDRESS address;
  uint8_t* mapping = vertex_index_pool_->Request(current_submission_, vertices_size, 4, nullptr, nullptr, &address);
  if (!mapping) {
    QEL_LOG(g_ui_log, log::kError, "D3D12ImmediateDrawer: Failed to get a buffer for {} vertices", batch.vertex_count);
    return;
  }
  std::memcpy(mapping, batch.vertices, size_t(vertices_size));
  const D3D12_VERTEX_BUFFER_VIEW vertex_view = {address, UINT(vertices_size), kVertexSize};
  list->IASetVertexBuffers(0, 1, &vertex_view);

  batch_indexed_ = batch.index_count != 0;
  if (batch_indexed_) {
    // Indices are 16 bits wide, so 6 of them take 12 bytes, aligned to 2.
    const uint64_t indices_size = uint64_t{batch.index_count} * 2;
    mapping = vertex_index_pool_->Request(current_submission_, indices_size, 2, nullptr, nullptr, &address);
    if (!mapping) {
      QEL_LOG(g_ui_log, log::kError, "D3D12ImmediateDrawer: Failed to get a buffer for {} indices",
              batch.index_count);
      return;
    }
    std::memcpy(mapping, batch.indices, size_t(indices_size));
    const D3D12_INDEX_BUFFER_VIEW index_view = {address, UINT(indices_size), DXGI_FORMAT_R16_UINT};
    list->IASetIndexBuffer(&index_view);
  }
  batch_open_ = true;
}

// Binds only what differs from the last draw, then draws. A draw is dropped when its batch is not
// open, its clip rectangle yields no scissor, no descriptor is available or its primitive type is
// unknown.
void D3D12ImmediateDrawer::DrawPrimitives(const OverlayDraw& draw) {
  if (!batch_open_) return;
  uint32_t x, y, width, height;
  if (!ScissorToRenderTarget(draw, x, y, width, height)) return;
  ID3D12GraphicsCommandList* list = command_list();
  const D3D12_RECT scissor = {LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
  if (scissor.left != bound_scissor_.left || scissor.top != bound_scissor_.top ||
      scissor.right != bound_scissor_.right || scissor.bottom != bound_scissor_.bottom) {
    bound_scissor_ = scissor;
    list->RSSetScissorRects(1, &scissor);
  }
  // A texture created since Begin must have its copy and barrier recorded ahead of the draw that
  // samples it.
  RunPendingUploads();

  auto* texture = static_cast<D3D12OverlayTexture*>(draw.texture);
  ID3D12Resource* resource = texture ? texture->resource.Get() : white_texture_.Get();
  uint32_t descriptor_index;
  // The two counts are for staying in the bound heap and for moving to another. Drawing the same
  // texture again needs no new descriptor in the same heap, but a new heap needs 1, as the old
  // view is out of reach there.
  const uint64_t heap_index = texture_descriptor_pool_->Request(
      current_submission_, bound_heap_index_, resource != bound_texture_ ? 1 : 0, 1, descriptor_index);
  if (heap_index == D3D12DescriptorHeapPool::kHeapIndexInvalid) return;
  // Marks the texture as used by this submission, which is what makes DestroyTexture defer its
  // release.
  if (texture) texture->last_submission = current_submission_;
  bool write_descriptor = resource != bound_texture_;
  if (heap_index != bound_heap_index_) {
    bound_heap_index_ = heap_index;
    // One view heap and one sampler heap can be bound at a time, so both are passed together.
    // Changing heaps invalidates the tables, hence the forced rewrite of the view and the reset of
    // the sampler index.
    ID3D12DescriptorHeap* heaps[] = {texture_descriptor_pool_->GetLastRequestHeap(), sampler_heap_.Get()};
    list->SetDescriptorHeaps(2, heaps);
    write_descriptor = true;
    // The sampler table is bound again in the new heaps.
    bound_sampler_index_ = kSamplerCount;
  }
  if (write_descriptor) {
    bound_texture_ = resource;
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    srv.Shader4ComponentMapping = texture ? kMappingIdentity : kMappingOnes;
    srv.Texture2D = {0, 1, 0, 0.0f};
    const uint32_t size = provider_.GetDescriptorSizeView();
    // Each new view takes a fresh slot, since earlier draws in the list still refer to theirs. The
    // CPU handle writes the slot and the GPU handle below binds the same index.
    provider_.GetDevice()->CreateShaderResourceView(
        resource, &srv, {texture_descriptor_pool_->GetLastRequestHeapCPUStart().ptr + descriptor_index * size});
    list->SetGraphicsRootDescriptorTable(
        0, {texture_descriptor_pool_->GetLastRequestHeapGPUStart().ptr + uint64_t{descriptor_index} * size});
  }

  // Untextured draws use sampler 0, point and clamp; any would do for a single white texel.
  const uint32_t sampler_index = texture ? texture->sampler_index : 0;
  if (sampler_index != bound_sampler_index_) {
    bound_sampler_index_ = sampler_index;
    list->SetGraphicsRootDescriptorTable(
        1, {sampler_heap_gpu_start_.ptr + uint64_t{sampler_index} * provider_.GetDescriptorSizeSampler()});
  }

  D3D_PRIMITIVE_TOPOLOGY topology;
  ID3D12PipelineState* pipeline;
  if (draw.primitive_type == OverlayDraw::kTriangleList) {
    topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    pipeline = triangle_pipeline_.Get();
  } else if (draw.primitive_type == kPrimitiveLines) {
    topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
    pipeline = line_pipeline_.Get();
  } else {
    return;
  }
  // Topology and pipeline are chosen as a pair, so one cached value tells whether either has to be
  // set.
  if (uint8_t(topology) != bound_topology_) {
    bound_topology_ = uint8_t(topology);
    list->IASetPrimitiveTopology(topology);
    list->SetPipelineState(pipeline);
  }
  if (batch_indexed_) {
    list->DrawIndexedInstanced(draw.index_count, 1, draw.first_index, INT(draw.base_vertex), 0);
  } else {
    // Without indices, `index_count` is the number of vertices and `base_vertex` the first of
    // them; `first_index` is not used.
    list->DrawInstanced(draw.index_count, 1, draw.base_vertex, 0);
  }
}

void D3D12ImmediateDrawer::EndBatch() { batch_open_ = false; }

void D3D12ImmediateDrawer::End() { OverlayDrawer::End(); }

// Submission numbers belong to one presenter, so all record of them is dropped after waiting for
// the last. Uploads still pending carry no number and stay queued for the next Begin.
void D3D12ImmediateDrawer::OnLeavePresenter() {
  AwaitCurrentSubmission();
  // A number left over, say 900, would look unfinished beside a new presenter's completed 3 and
  // defer a deletion needlessly.
  for (D3D12OverlayTexture* texture : textures_) texture->last_submission = 0;
  uploads_in_flight_.clear();
  deferred_deletions_.clear();
  // The pools tag their memory with the same numbers and have to leave the old sequence too.
  vertex_index_pool_->ResetSubmissionTimeline();
  texture_descriptor_pool_->ChangeSubmissionTimeline();
  current_submission_ = 0;
  completed_submission_ = 0;
}

}  // namespace qel::gpu::d3d12

/*
 * Sets a Direct3D 12 context up and down and drives the submission and frame life cycle everything
 * else records into. BeginSubmission opens a numbered submission, and a guest frame if none is
 * open; work gathers in the deferred list until EndSubmission replays it into a real command list,
 * executes it and signals the fence with the submission's number. CheckSubmissionFence reads that
 * number back, waits if asked, and recycles allocators, descriptor indices and resources tagged
 * with finished numbers. SetupContext has to succeed before submissions are opened, and
 * ShutdownContext drains the queue before it releases anything the GPU may use.
 */
#include "gpu/d3d12/d3d12_command_processor.h"

#include <algorithm>

#include "gpu/core/gpu_log.h"
#include "gpu/core/renderdoc.h"
#include "gpu/core/texture_cache.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_primitive_processor.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_scaled_resolve_memory.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// How long one fence wait lasts before the device is asked whether it was
// removed.
constexpr std::chrono::milliseconds kFenceWaitSlice{100};

// The debug-marker decision, made by the first set-up of the process.
std::optional<bool> g_debug_markers;

// The first answer holds for the whole process, so a later set-up with a different setting still
// gets it. The setting is looked at first; RenderDoc is asked only when the setting is off.
bool DecideDebugMarkers(const D3D12Settings& settings) {
  if (g_debug_markers) return *g_debug_markers;
  if (settings.debug_markers.Get()) {
    QEL_LOG(g_log, log::kInfo, "GPU debug markers enabled by setting");
    g_debug_markers = true;
  } else if (RenderDocAPI::CreateIfConnected()) {
    // Only asked whether it is there; the object goes again at once.
    QEL_LOG(g_log, log::kInfo, "GPU debug markers auto-enabled (RenderDoc detected)");
    g_debug_markers = true;
  } else {
    // A negative answer is stored too, which keeps later set-ups from asking for RenderDoc again.
    g_debug_markers = false;
  }
  return *g_debug_markers;
}

}  // namespace

void D3D12CommandProcessor::ForgetDebugMarkerDecision() { g_debug_markers.reset(); }

D3D12CommandProcessor::D3D12CommandProcessor(D3D12XenosGraphicsDriver& driver, const TitleInfo& title,
                                             IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch,
                                             IGuestInterrupts& interrupts)
    : CommandProcessor(driver, title, memory, write_watch, interrupts), d3d12_driver_(driver) {
  // Keeps the address of the driver's setting rather than its value, so the driver must outlive
  // this processor.
  backend_readback_memexport_ = &driver.d3d12_settings().readback_memexport;
}

// After ShutdownContext there is nothing left to unmap here: it has nulled the query mapping and
// emptied the readback maps, so no buffer is unmapped twice.
D3D12CommandProcessor::~D3D12CommandProcessor() {
  // What a set-up left behind (the core shuts a context down only after a
  // set-up that succeeded); the members release the rest in reverse order.
  if (occlusion_query_readback_mapping_) occlusion_query_readback_buffer_->Unmap(0, nullptr);
  ReleaseReadbackBuffers();
}

// The cast is unchecked and the result is dereferenced: the driver must already have a provider,
// and it must be the Direct3D 12 one.
D3D12Provider& D3D12CommandProcessor::GetProvider() const {
  return *static_cast<D3D12Provider*>(d3d12_driver_.GetProvider());
}
ID3D12Device* D3D12CommandProcessor::GetDevice() const { return GetProvider().GetDevice(); }
ID3D12CommandQueue* D3D12CommandProcessor::GetQueue() const { return GetProvider().GetDirectQueue(); }

size_t D3D12CommandProcessor::GetCommandAllocatorCount() const {
  return writable_command_allocators_.size() + submitted_command_allocators_.size();
}

// The back end's own caches are only marked here. EndSubmission clears them when it closes a frame
// and the queue has drained, because submitted work may still refer to them.
void D3D12CommandProcessor::ClearCaches() {
  CommandProcessor::ClearCaches();
  InvalidateAllVertexBufferResidency();
  cache_clear_requested_ = true;
}

void D3D12CommandProcessor::InvalidateGPUMemory() {
  if (shared_memory_) shared_memory_->InvalidateAllPages();
}

// Draws and copies need the caches that translate them; until those exist
// they are reported as failed.

bool D3D12CommandProcessor::StepFailed(bool succeeded, std::string_view message) {
  // A step that really failed is not put to the fault hook, as the && stops before it; a step that
  // succeeded still counts as failed when the hook answers true.
  if (succeeded && !(step_fault_ && step_fault_(message))) return false;
  QEL_LOG(g_log, log::kError, "{}", message);
  return true;
}

// Builds the context in dependency order, each object taking references to those made before it. A
// false return leaves the earlier objects in place for the destructor to release. Occlusion
// queries are the one part that may fail without failing the set-up.
bool D3D12CommandProcessor::SetupContext() {
  if (StepFailed(CommandProcessor::SetupContext(), "Failed to initialize base command processor context")) {
    return false;
  }
  InvalidateAllVertexBufferResidency();
  const D3D12Settings& settings = d3d12_driver_.d3d12_settings();
  D3D12Provider& provider = GetProvider();
  ID3D12Device* device = provider.GetDevice();

  debug_markers_ = DecideDebugMarkers(settings);

  fence_completion_event_ = FenceEvent::Create();
  if (StepFailed(fence_completion_event_ != nullptr, "Failed to create the fence completion event")) return false;
  // The fence starts at 0 and submissions count from 1, so nothing reads as completed before the
  // first signal.
  if (StepFailed(SUCCEEDED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                               submission_fence_.ReleaseAndGetVoidAddress())),
                 "Failed to create the submission fence")) {
    return false;
  }
  // The submission fence cannot tell when queue work issued after its last signal, such as tile
  // mapping updates, is done. CheckSubmissionFence signals this second fence for that.
  if (StepFailed(SUCCEEDED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence,
                                               queue_operations_fence_.ReleaseAndGetVoidAddress())),
                 "Failed to create the fence for awaiting queue operations done since the latest submission")) {
    return false;
  }
  CommandAllocator first;
  if (StepFailed(SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                                          first.allocator.ReleaseAndGetVoidAddress())),
                 "Failed to create a command allocator")) {
    return false;
  }
  writable_command_allocators_.push_back(std::move(first));
  if (StepFailed(SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                     writable_command_allocators_.front().allocator.Get(), nullptr,
                                                     IID_ID3D12GraphicsCommandList,
                                                     command_list_.ReleaseAndGetVoidAddress())),
                 "Failed to create the graphics command list")) {
    return false;
  }
  // Direct3D 12 creates command lists in the recording state, while EndSubmission begins by
  // resetting the allocator and the list, which needs a closed list.
  command_list_->Close();
  // Stays empty when the runtime does not offer this interface; EndSubmission then passes null to
  // the replay.
  command_list_1_ = command_list_.As<ID3D12GraphicsCommandList1>(IID_ID3D12GraphicsCommandList1);

  // Both the setting and binding tier 2 are needed; otherwise the bindful path with its two heap
  // pools is used. The caches created below are given this choice, so it must be settled first.
  bindless_ = settings.bindless.Get() && provider.GetResourceBindingTier() >= 2;

  // The configured scale within the core's range, then within what the
  // device can address for the scaled resolve memory.
  const uint32_t config_x = d3d12_driver_.GetResolutionScaleX();
  const uint32_t config_y = d3d12_driver_.GetResolutionScaleY();
  // Writes the scale into the two members and answers whether the request was kept unchanged; the
  // device limit below may reduce it further.
  bool scale_kept = TextureCache::GetConfigDrawResolutionScale(config_x, config_y, draw_resolution_scale_x_,
                                                               draw_resolution_scale_y_);
  if (!scaled_resolve_device_for_testing_) {
    // The clamp stands on the left of the && so that it runs even when the core's range has
    // already reduced the scale. With the operands swapped, a reduced scale would skip the device
    // limit.
    scale_kept =
        ClampDrawResolutionScaleToMaxSupported(draw_resolution_scale_x_, draw_resolution_scale_y_, provider) &&
        scale_kept;
  }
  if (!scale_kept) {
    QEL_LOG(g_log, log::kWarning,
            "The requested draw resolution scale is not supported by the device or the emulator, reducing to {}x{}",
            draw_resolution_scale_x_, draw_resolution_scale_y_);
  }

  // Comes before the primitive processor and the texture cache, which both receive a reference to
  // it.
  shared_memory_ = std::make_unique<D3D12SharedMemory>(*this, memory(), write_watch());
  if (StepFailed(shared_memory_->Initialize(), "Failed to initialize shared memory")) return false;

  render_target_cache_ = std::make_unique<D3D12RenderTargetCache>(registers(), GetXenosSettings(), memory(),
                                                                  draw_resolution_scale_x_, draw_resolution_scale_y_,
                                                                  *this, bindless_);
  if (StepFailed(render_target_cache_->Initialize(), "Failed to initialize the render target cache")) return false;
  rasterizer_ordered_views_ =
      render_target_cache_->GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock;

  // Bit 31 marks a context that is set up, since ShutdownContext puts the word back to 0. Bits
  // 16-23 hold the Y scale, 8-15 the X scale and the low bits the path: scale 2x2 with a path of
  // value 1 gives 0x80020201.
  backend_description_word_ = 0x80000000u | (draw_resolution_scale_y_ & 0xFF) << 16 |
                              (draw_resolution_scale_x_ & 0xFF) << 8 |
                              static_cast<uint32_t>(render_target_cache_->GetPath());

  constant_upload_pool_ = std::make_unique<D3D12UploadBufferPool>(provider, kConstantUploadPageSize);

  if (bindless_) {
    if (!CreateBindlessHeaps()) return false;
  } else {
    view_heap_pool_ = std::make_unique<D3D12DescriptorHeapPool>(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                                                kViewHeapPageSize);
    sampler_heap_pool_ =
        std::make_unique<D3D12DescriptorHeapPool>(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSamplerHeapSize);
  }
  if (bindless_ && !CreateGlobalRootSignatures()) return false;

  primitive_processor_ = std::make_unique<D3D12PrimitiveProcessor>(
      registers(), GetXenosSettings(), memory(), write_watch(), *shared_memory_, *this);
  if (StepFailed(primitive_processor_->Initialize(), "Failed to initialize the geometric primitive processor")) {
    return false;
  }

  texture_cache_ = D3D12TextureCache::Create(registers(), GetXenosSettings(), *shared_memory_, draw_resolution_scale_x_,
                                             draw_resolution_scale_y_, *this, bindless_);
  if (StepFailed(texture_cache_ != nullptr, "Failed to initialize the texture cache")) return false;
  if (scaled_resolve_device_for_testing_) texture_cache_->SetScaledResolveDevice(scaled_resolve_device_for_testing_(*this));

  pipeline_cache_ = std::make_unique<D3D12PipelineCache>(*this, registers(), *render_target_cache_, bindless_);
  if (StepFailed(pipeline_cache_->Initialize(), "Failed to initialize the graphics pipeline cache")) return false;

  if (!CreateSwapObjects()) return false;
  // The fixed views describe shared memory, the EDRAM and the gamma ramp among others, so they are
  // written once the objects behind them have been set up.
  if (bindless_) WriteFixedDescriptors();

  // Not a required step: on failure the set-up still succeeds, and this flag stays false so that
  // fake sample counts are used.
  host_queries_usable_ = SetupOcclusionQueries();
  return true;
}

// A non-null mapping means that Map succeeded, so it decides whether to unmap, and it is nulled
// before the buffer goes so that the destructor does not unmap again.
void D3D12CommandProcessor::ReleaseOcclusionQueries() {
  host_occlusion_query_.Reset();
  ResetOcclusionQueryIndex();
  host_queries_usable_ = false;
  if (occlusion_query_readback_mapping_) occlusion_query_readback_buffer_->Unmap(0, nullptr);
  occlusion_query_readback_mapping_ = nullptr;
  occlusion_query_readback_buffer_.Reset();
  occlusion_query_heap_.Reset();
}

// All or nothing: each failure releases what the earlier steps made. Starting with a release lets
// it be called when queries are already set up.
bool D3D12CommandProcessor::SetupOcclusionQueries() {
  ReleaseOcclusionQueries();

  ID3D12Device* device = GetDevice();
  D3D12_QUERY_HEAP_DESC heap_desc = {D3D12_QUERY_HEAP_TYPE_OCCLUSION, kMaxOcclusionQueries, 0};
  if (FAILED(device->CreateQueryHeap(&heap_desc, IID_ID3D12QueryHeap, occlusion_query_heap_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kWarning, "D3D12CommandProcessor: Failed to create occlusion query heap, using fake sample counts");
    return false;
  }
  D3D12_RESOURCE_DESC buffer_desc;
  FillBufferResourceDesc(buffer_desc, kOcclusionQueryReadbackSize, D3D12_RESOURCE_FLAG_NONE);
  if (FAILED(CreateCommittedResource(device, &kHeapPropertiesReadback, GetProvider().GetHeapFlagCreateNotZeroed(),
                                     &buffer_desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                     occlusion_query_readback_buffer_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kWarning,
            "D3D12CommandProcessor: Failed to allocate occlusion query readback buffer, using fake sample counts");
    occlusion_query_heap_.Reset();
    return false;
  }
  // The whole buffer, 8 bytes for each query, is declared as read by the CPU. It stays mapped
  // until ReleaseOcclusionQueries, so results are read without mapping again.
  D3D12_RANGE read_range = {0, kOcclusionQueryReadbackSize};
  if (FAILED(occlusion_query_readback_buffer_->Map(0, &read_range, &occlusion_query_readback_mapping_))) {
    QEL_LOG(g_log, log::kWarning,
            "D3D12CommandProcessor: Failed to map occlusion query readback buffer, using fake sample counts");
    occlusion_query_readback_mapping_ = nullptr;
    occlusion_query_readback_buffer_.Reset();
    occlusion_query_heap_.Reset();
    return false;
  }
  return true;
}

void D3D12CommandProcessor::ShutdownOcclusionQueries() {
  // An open query's part ended with the submission that the shutdown ended
  // and awaited before this.
  ReleaseOcclusionQueries();
}

// Slots are filled separately, so one without a mapping or a buffer is skipped. The sizes go to 0
// with their buffers, because a stale size would claim room that no longer exists.
void D3D12CommandProcessor::ReleaseReadbackBuffers() {
  for (auto* buffers : {&readback_resolve_buffers_, &readback_memexport_buffers_}) {
    for (auto& [key, record] : *buffers) {
      for (size_t i = 0; i < record.buffers.size(); ++i) {
        if (record.mappings[i] && record.buffers[i]) record.buffers[i]->Unmap(0, nullptr);
      }
    }
    buffers->clear();
  }
  shared_readback_buffer_.Reset();
  shared_readback_buffer_size_ = 0;
  resolve_downscale_buffer_.Reset();
  resolve_downscale_buffer_size_ = 0;
}

void D3D12CommandProcessor::InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id,
                                                    bool blocking) {
  CommandProcessor::InitializeShaderStorage(folder, title_id, blocking);
  // The pipeline cache exists only between SetupContext and ShutdownContext; outside that span
  // only the core's part runs.
  if (pipeline_cache_) pipeline_cache_->InitializeShaderStorage(folder, title_id, blocking);
}

// Waits for the GPU, releases users before what they use, then puts the counters back to their
// initial values so that SetupContext can run again on this object.
void D3D12CommandProcessor::ShutdownContext() {
  backend_description_word_ = 0;
  // Passing the current number asks for everything: the open submission is ended and all queued
  // work awaited. Without a fence nothing was ever submitted.
  if (submission_fence_) CheckSubmissionFence(submission_current_);
  InvalidateAllVertexBufferResidency();
  ShutdownOcclusionQueries();

  ReleaseReadbackBuffers();
  ReleaseScratchBufferResource();
  resources_to_release_.clear();
  ReleaseSwapObjects();
  texture_cache_.reset();
  pipeline_cache_.reset();
  if (primitive_processor_) primitive_processor_->Shutdown();
  primitive_processor_.reset();
  if (render_target_cache_) render_target_cache_->Shutdown();
  render_target_cache_.reset();
  rasterizer_ordered_views_ = false;

  root_signature_bindless_ds_.Reset();
  root_signature_bindless_vs_.Reset();
  {
    // Pipeline creation threads may ask for root signatures too, so the map is touched only under
    // its lock.
    std::lock_guard lock(root_signatures_bindful_lock_);
    root_signatures_bindful_.clear();
  }
  ReleaseBindlessHeaps();
  sampler_heap_pool_.reset();
  view_heap_pool_.reset();
  constant_upload_pool_.reset();
  // Released after the texture cache and the primitive processor, which hold references to it.
  if (shared_memory_) shared_memory_->Shutdown();
  shared_memory_.reset();

  deferred_command_list_.Reset();
  command_list_1_.Reset();
  command_list_.Reset();
  ReleaseCommandAllocators();

  frame_current_ = 1;
  frame_open_ = false;
  queue_operations_since_submission_signal_ = false;
  queue_operations_fence_value_ = 0;
  frame_completed_ = 0;
  closed_frame_submissions_.fill(0);
  queue_operations_fence_.Reset();
  // A fence that never reached the value its event waits for (after a
  // device removal) may still set the event later: it is left alive then.
  if (submission_fence_ && submission_fence_->GetCompletedValue() + 1 < submission_current_) {
    (void)fence_completion_event_.release();
  }
  // The check above needs the fence and the submission number, so both are reset only now. With
  // submission_current_ at 8 the last signal was 7: a completed value of 7 lets the event be
  // destroyed, while 5 leaves it alive.
  submission_fence_.Reset();
  submission_open_ = false;
  submission_current_ = 1;
  submission_completed_ = 0;
  fence_completion_event_.reset();
  device_removed_ = false;

  CommandProcessor::ShutdownContext();
}

void D3D12CommandProcessor::ReleaseAfterSubmission(ComPtr<ID3D12Resource> resource) {
  // Tagged with the current number even if no submission is open, in which case it waits for the
  // next one. Numbers only grow while the context lives, so the queue stays sorted and can be
  // emptied from the front.
  if (resource) resources_to_release_.push_back({submission_current_, std::move(resource)});
}


std::string_view D3D12CommandProcessor::GetRemovalReasonName(HRESULT reason) {
  // HRESULT is signed, so these codes are negative as such; the cast lets them be compared with
  // the unsigned literals.
  switch (static_cast<uint32_t>(reason)) {
    case 0x887A0001:
      return "INVALID_CALL";
    case 0x887A0005:
      return "DEVICE_REMOVED (driver internal error or hot-unplug)";
    case 0x887A0006:
      return "DEVICE_HUNG (TDR, GPU command took too long)";
    case 0x887A0007:
      return "DEVICE_RESET (bad GPU command)";
    case 0x887A0020:
      return "DRIVER_INTERNAL_ERROR";
    default:
      return "Unknown";
  }
}

void D3D12CommandProcessor::ReportDeviceRemoval(HRESULT reason) {
  // Removed-device breadcrumbs and page faults need the device's extended
  // removal data, which exists only with the Windows debug layer.
  QEL_LOG(g_log, log::kError, "D3D12 device removed: HRESULT 0x{:08X}, {}", static_cast<uint32_t>(reason),
          GetRemovalReasonName(reason));
}

// The first removal seen is latched, so the report and the driver's notification happen once and
// later calls answer without asking the device.
bool D3D12CommandProcessor::IsRemovalReported() {
  if (device_removed_) return true;
  const HRESULT reason = removal_reason_ ? removal_reason_() : GetDevice()->GetDeviceRemovedReason();
  if (reason == S_OK) return false;
  device_removed_ = true;
  ReportDeviceRemoval(reason);
  // The driver's loss handling ends the process.
  d3d12_driver_.OnHostGPULossFromAnyThread(reason != kDeviceRemovedNotResponsible);
  return true;
}

uint64_t D3D12CommandProcessor::GetFenceCompletedValue(ID3D12Fence* fence) const {
  const uint64_t completed = fence->GetCompletedValue();
  // The test view changes only the submission fence; the queue operations fence keeps its real
  // value.
  return completion_view_ && fence == submission_fence_.Get() ? completion_view_(completed) : completed;
}

// The observer is told only of waits for a value not yet reached, as a reached one returns first.
// Without an event there is nothing to block on, so the value is merely read once more.
bool D3D12CommandProcessor::AwaitFence(ID3D12Fence* fence, uint64_t value) {
  if (GetFenceCompletedValue(fence) >= value) return true;
  if (fence_wait_observer_) fence_wait_observer_(value);
  if (!fence_completion_event_) return GetFenceCompletedValue(fence) >= value;
  // The last value each fence was signalled with on the queue.
  const uint64_t last_queued =
      fence == submission_fence_.Get() ? submission_current_ - 1 : queue_operations_fence_value_;
  // In slices: after a removal the fence may never reach the value.
  return AwaitFenceValue(fence, value, last_queued, GetQueue(), *fence_completion_event_, kFenceWaitSlice,
                         [&] { return GetFenceCompletedValue(fence); }, [this] { return IsRemovalReported(); });
}

// Opens whatever is missing: a submission, a frame or both. A frame may span several submissions,
// so the work below is split into a part for each submission and a part for each frame. False
// means that the device was removed.
bool D3D12CommandProcessor::BeginSubmission() {
  if (device_removed_) return false;
  const bool opening_frame = !frame_open_;
  // The usual case for repeated calls, kept ahead of the device query so that it costs next to
  // nothing.
  if (submission_open_ && !opening_frame) return true;
  if (IsRemovalReported()) return false;

  if (opening_frame) {
    // The ring slot still holds the last submission of the frame kQueueFrames earlier: opening
    // frame 7 reads slot 1, written by frame 4. Waiting for it bounds the frames in flight. Slots
    // not yet written hold 0 and cause no wait.
    CheckSubmissionFence(closed_frame_submissions_[frame_current_ % kQueueFrames]);
    // Frame 7 starts from 4, just awaited, and the loop then tries 5 and 6, stopping at the first
    // unfinished one. The max keeps the unsigned subtraction from wrapping in frames 1 and 2,
    // which give 0.
    frame_completed_ = std::max(frame_current_, uint64_t{kQueueFrames}) - kQueueFrames;
    for (uint64_t frame = frame_completed_ + 1; frame < frame_current_; ++frame) {
      if (submission_completed_ < closed_frame_submissions_[frame % kQueueFrames]) break;
      frame_completed_ = frame;
    }
  } else {
    // Awaiting 0 does not block; it only picks up what has completed since.
    CheckSubmissionFence(0);
  }

  if (!submission_open_) {
    submission_open_ = true;
    deferred_command_list_.Reset();
    // A command list inherits no state from the one before it, so the cached state is dropped and
    // the first draw records all of it again. The descriptor heaps are set anew for the same
    // reason.
    ResetSubmissionState();
    if (bindless_) {
      deferred_command_list_.SetDescriptorHeaps(view_bindless_heap_.Get(), sampler_bindless_heap_.Get());
    }
    if (render_target_cache_) render_target_cache_->BeginSubmission();
    if (primitive_processor_) primitive_processor_->BeginSubmission();
    if (texture_cache_) texture_cache_->BeginSubmission(submission_current_);
    // Direct3D 12 wants a query to begin and end in the same command list, so a query open across
    // submissions is counted in parts; EndSubmission suspends the current one.
    ResumeOcclusionQuery();
  }

  if (!opening_frame) return true;
  frame_open_ = true;
  // The constant buffers' upload memory is per frame.
  constant_buffers_up_to_date_ = 0;
  float_constant_map_vertex_ = {};
  float_constant_map_pixel_ = {};
  ResetFrameBindingState();
  // The pools reuse memory by completed frame, so this relies on frame_completed_ having been
  // brought up to date above.
  if (constant_upload_pool_) constant_upload_pool_->Reclaim(frame_completed_);
  if (view_heap_pool_) view_heap_pool_->Reclaim(frame_completed_);
  if (sampler_heap_pool_) sampler_heap_pool_->Reclaim(frame_completed_);
  TrimReadbackBuffers(readback_resolve_buffers_);
  TrimReadbackBuffers(readback_memexport_buffers_);
  if (primitive_processor_) primitive_processor_->BeginFrame();
  if (texture_cache_) texture_cache_->BeginFrame();
  return true;
}

void D3D12CommandProcessor::TrimReadbackBuffers(std::map<uint64_t, ReadbackBuffers>& buffers) {
  for (auto it = buffers.begin(); it != buffers.end();) {
    // Measured again for each entry, so evicting for number stops once the limit is met. It goes
    // in key order, not by age.
    const bool too_many = buffers.size() > kMaxReadbackBuffers;
    // The first comparison keeps the unsigned subtraction in the second from wrapping during the
    // early frames.
    const bool too_old = frame_current_ >= kReadbackBufferEvictionAgeFrames &&
                         it->second.last_use_frame < frame_current_ - kReadbackBufferEvictionAgeFrames;
    if (!too_many && !too_old) {
      ++it;
      continue;
    }
    for (size_t i = 0; i < it->second.buffers.size(); ++i) {
      if (it->second.mappings[i] && it->second.buffers[i]) it->second.buffers[i]->Unmap(0, nullptr);
    }
    it = buffers.erase(it);
  }
}

// Sends the open submission, if any, and on a swap also closes the guest frame; a swap with no
// open submission still closes it. False comes only from a failed allocator creation.
bool D3D12CommandProcessor::EndSubmission(bool is_swap) {
  ID3D12Device* device = GetDevice();
  // Done before anything else changes, so a failure leaves the submission and the frame open as
  // they were.
  if (submission_open_ && writable_command_allocators_.empty()) {
    CommandAllocator allocator;
    if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                              allocator.allocator.ReleaseAndGetVoidAddress()))) {
      QEL_LOG(g_log, log::kError, "Failed to create a command allocator");
      return false;
    }
    writable_command_allocators_.push_back(std::move(allocator));
  }

  const bool closing_frame = is_swap && frame_open_;
  if (closing_frame && texture_cache_) texture_cache_->ReportUnsupportedFormats();
  if (closing_frame && primitive_processor_) primitive_processor_->EndFrame();

  if (submission_open_) {
    SuspendOcclusionQuery();
    if (pipeline_cache_) pipeline_cache_->OnSubmissionEnd();
    // Barriers still queued must enter the deferred list before it is replayed, or they would miss
    // this submission.
    FlushBarriers();
    CommandAllocator allocator = std::move(writable_command_allocators_.front());
    writable_command_allocators_.pop_front();
    // Allowed because the writable queue holds only new allocators and ones whose submission the
    // GPU has finished; Direct3D 12 forbids resetting one still in use.
    allocator.allocator->Reset();
    command_list_->Reset(allocator.allocator.Get(), nullptr);
    deferred_command_list_.Execute(command_list_.Get(), command_list_1_.Get());
    // A list that fails to close is not executed, but the signal below is still sent, so the
    // numbering goes on and nobody waits for a value that was not queued.
    if (FAILED(command_list_->Close())) {
      QEL_LOG(g_log, log::kError, "Failed to close the graphics command list of submission {}", submission_current_);
    } else {
      ID3D12CommandList* lists[] = {command_list_.Get()};
      GetQueue()->ExecuteCommandLists(1, lists);
    }
    allocator.last_submission = submission_current_;
    submitted_command_allocators_.push_back(std::move(allocator));
    // The signal follows the lists on the queue, so the fence's value is the number of the last
    // finished submission. It also covers queue operations issued earlier, hence the flag cleared
    // below.
    GetQueue()->Signal(submission_fence_.Get(), submission_current_);
    ++submission_current_;
    submission_open_ = false;
    queue_operations_since_submission_signal_ = false;
  }

  if (closing_frame) {
    if (GetXenosSettings().clear_memory_page_state.Get() && shared_memory_) {
      shared_memory_->SetSystemPageFlagsValidWithGPUDataWritten();
    }
    frame_open_ = false;
    // The number was already advanced if a submission was sent, so the one before it is the
    // frame's last. If frame 4 ends with submission 9, slot 1 gets 9, which BeginSubmission awaits
    // when it opens frame 7.
    closed_frame_submissions_[frame_current_ % kQueueFrames] = submission_current_ - 1;
    ++frame_current_;
    if (cache_clear_requested_) {
      // Clearing needs an idle GPU, so everything is awaited here. If the wait falls short, as
      // after a device removal, the request stays set for the close of a later frame.
      CheckSubmissionFence(submission_current_);
      if (submission_completed_ + 1 >= submission_current_) {
        cache_clear_requested_ = false;
        ReleaseCommandAllocators();
        ReleaseScratchBufferResource();
        sampler_bindless_heap_allocated_ = 0;
        if (sampler_heap_pool_) sampler_heap_pool_->ClearCache();
        if (view_heap_pool_) view_heap_pool_->ClearCache();
        if (constant_upload_pool_) constant_upload_pool_->ClearCache();
        if (texture_cache_) texture_cache_->ClearCache();
        if (primitive_processor_) primitive_processor_->ClearFrameIndexBufferCache();
        if (shared_memory_) shared_memory_->ClearCache();
      }
    }
  }
  return true;
}

// Refreshes the completed number and reclaims what it frees. 0 only polls, a number below the
// current one waits for that submission, and the current number or more ends the open submission
// and drains the queue.
void D3D12CommandProcessor::CheckSubmissionFence(uint64_t await_submission) {
  if (await_submission >= submission_current_) {
    if (submission_open_) EndSubmission(false);
    // Operations queued after the last submission signal are invisible to the submission fence, so
    // they get a signal of their own and are awaited separately.
    if (queue_operations_since_submission_signal_) {
      ++queue_operations_fence_value_;
      if (SUCCEEDED(GetQueue()->Signal(queue_operations_fence_.Get(), queue_operations_fence_value_))) {
        AwaitFence(queue_operations_fence_.Get(), queue_operations_fence_value_);
      }
      queue_operations_since_submission_signal_ = false;
    }
    // Read after EndSubmission, which may have advanced it: draining with submission 5 open makes
    // the current number 6 and awaits 5. The current number itself has no signal queued, so
    // waiting for it could not end.
    await_submission = submission_current_ - 1;
  }
  const uint64_t completed_before = submission_completed_;
  submission_completed_ = GetFenceCompletedValue(submission_fence_.Get());
  if (submission_completed_ < await_submission) {
    AwaitFence(submission_fence_.Get(), await_submission);
    submission_completed_ = GetFenceCompletedValue(submission_fence_.Get());
    if (submission_completed_ < await_submission) {
      QEL_LOG(g_log, log::kError, "Failed to await a submission completion Direct3D 12 fence");
    }
  }
  // Nothing new has finished, so there is nothing to reclaim and the caches are not notified.
  if (submission_completed_ <= completed_before) return;

  // This queue and the two below are in submission order, so each loop can stop at the first entry
  // that is still in flight.
  while (!submitted_command_allocators_.empty() &&
         submitted_command_allocators_.front().last_submission <= submission_completed_) {
    writable_command_allocators_.push_back(std::move(submitted_command_allocators_.front()));
    submitted_command_allocators_.pop_front();
  }
  // A freed view index becomes available only now, because submitted shaders could still read the
  // descriptor at that place in the heap.
  while (!view_bindless_release_queue_.empty() &&
         view_bindless_release_queue_.front().submission <= submission_completed_) {
    view_bindless_free_indices_.push_back(view_bindless_release_queue_.front().index);
    view_bindless_release_queue_.pop_front();
  }
  while (!resources_to_release_.empty() && resources_to_release_.front().submission <= submission_completed_) {
    resources_to_release_.pop_front();
  }
  if (shared_memory_) shared_memory_->CompletedSubmissionUpdated();
  if (render_target_cache_) render_target_cache_->CompletedSubmissionUpdated();
  if (primitive_processor_) primitive_processor_->CompletedSubmissionUpdated();
  if (texture_cache_) texture_cache_->CompletedSubmissionUpdated(submission_completed_);
}

int32_t D3D12CommandProcessor::GetAnisotropicOverride() const { return d3d12_driver_.GetAnisotropicOverride(); }

}  // namespace qel::gpu::d3d12

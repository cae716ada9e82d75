// Host occlusion queries: the guest's sample-count events measured with a
// Direct3D 12 occlusion query heap, one query open at a time, each result
// read back at once. A query open when its submission ends is ended with it
// and resumed in the next, its count the sum of its parts. Whenever the
// guest's events cannot be paired, host queries stay off until the next
// set-up and the core's fake counts answer.

#include <optional>
#include <vector>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_texture_cache.h"

namespace qel::gpu::d3d12 {

bool D3D12CommandProcessor::BeginHostOcclusionQuery(uint32_t guest_address) {
  if (host_occlusion_query_.active()) {
    QEL_LOG(g_log, log::kWarning, "D3D12CommandProcessor: Occlusion query begin issued while another query is active");
    AbandonHostOcclusionQueries();
    return false;
  }
  uint32_t index;
  if (!AcquireOcclusionQueryIndex(index) || !BeginSubmission()) return false;
  deferred_command_list_.D3DBeginQuery(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, index);
  host_occlusion_query_.Begin(guest_address, index);
  return true;
}

void D3D12CommandProcessor::SuspendOcclusionQuery() {
  if (!occlusion_query_heap_) return;
  const uint32_t index = host_occlusion_query_.Suspend();
  if (index != HostOcclusionQuery::kNoIndex) {
    deferred_command_list_.D3DEndQuery(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, index);
  }
}

void D3D12CommandProcessor::ResumeOcclusionQuery() {
  if (!occlusion_query_heap_) return;
  const uint32_t index = ResumeHostOcclusionQuery();
  if (index != HostOcclusionQuery::kNoIndex) {
    deferred_command_list_.D3DBeginQuery(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, index);
  }
}

void D3D12CommandProcessor::EndHostOcclusionQueryPart(uint32_t index) {
  if (!occlusion_query_heap_ || !BeginSubmission()) return;
  deferred_command_list_.D3DEndQuery(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, index);
  EndSubmission(false);
}

std::optional<uint64_t> D3D12CommandProcessor::EndHostOcclusionQuery() {
  if (!host_occlusion_query_.active() || !occlusion_query_heap_ || !occlusion_query_readback_buffer_) {
    return std::nullopt;
  }
  // The submission opened here resumes a query whose last part ended with
  // the submission before.
  const bool open = BeginSubmission();
  const std::vector<uint32_t> parts = host_occlusion_query_.TakeParts();
  if (!open || parts.empty()) return std::nullopt;
  deferred_command_list_.D3DEndQuery(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, parts.back());
  for (uint32_t part : parts) {
    deferred_command_list_.D3DResolveQueryData(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, part, 1,
                                               occlusion_query_readback_buffer_.Get(), uint64_t{part} * 8);
  }
  if (!EndSubmission(false)) return std::nullopt;
  const uint64_t ended = submission_current_ ? submission_current_ - 1 : 0;
  CheckSubmissionFence(ended);
  if (submission_completed_ < ended || !occlusion_query_readback_mapping_) return std::nullopt;
  const uint64_t count = SumHostSampleCounts(occlusion_query_readback_mapping_, parts);
  const uint32_t scale_x = texture_cache_ ? texture_cache_->GetDrawResolutionScaleX() : 1;
  const uint32_t scale_y = texture_cache_ ? texture_cache_->GetDrawResolutionScaleY() : 1;
  return ScaleHostSampleCount(count, scale_x, scale_y);
}

}  // namespace qel::gpu::d3d12

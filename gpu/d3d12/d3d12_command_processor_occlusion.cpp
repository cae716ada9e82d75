// Host occlusion queries: the guest's sample-count events measured with a
// Direct3D 12 occlusion query heap, one query open at a time, each result
// read back at once. A query open when its submission ends is ended with it
// and resumed in the next, its count the sum of its parts. Whenever the
// guest's events cannot be paired, host queries stay off until the next
// set-up and the core's fake counts answer.

#include <algorithm>
#include <vector>

#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_texture_cache.h"

namespace qel::gpu::d3d12 {

namespace reg = xenos::reg;

bool D3D12CommandProcessor::ExecutePacketType3_EVENT_WRITE_ZPD(PacketRing& ring, uint32_t packet, uint32_t count) {
  if (!GetXenosSettings().occlusion_query_enable.Get() || !host_queries_usable_) {
    return CommandProcessor::ExecutePacketType3_EVENT_WRITE_ZPD(ring, packet, count);
  }
  const uint32_t initiator = ring.ReadWord();
  if (ring.overrun()) return false;
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator & 0x3F);

  const uint32_t address = registers().Get(reg::RB_SAMPLE_COUNT_ADDR);
  auto view = memory().GetWriteView({address & 0x1FFFFFFF, 32});
  if (!view || !*view) {
    // Nothing to answer into: the guest keeps what it wrote.
    EndActiveOcclusionQuery();
    return true;
  }
  uint8_t* record = *view;
  const bool finished = IsSampleCountRecordFinished(record);
  // Begins and ends pair by the register's whole value.
  switch (host_occlusion_query_.Decide(address, finished)) {
    case HostOcclusionQuery::Event::kEnd:
      if (EndOcclusionQueryAndRead(record)) return true;
      break;
    case HostOcclusionQuery::Event::kBegin:
      if (BeginOcclusionQuery(address)) return true;
      break;
    case HostOcclusionQuery::Event::kAbandon:
      EndActiveOcclusionQuery();
      break;
  }

  const int32_t samples = GetXenosSettings().query_occlusion_fake_sample_count.Get();
  if (samples >= 0) WriteSampleCounts(record, finished ? static_cast<uint32_t>(samples) : 0);
  return true;
}

bool D3D12CommandProcessor::BeginOcclusionQuery(uint32_t guest_address) {
  if (!GetXenosSettings().occlusion_query_enable.Get() || !host_queries_usable_) return false;
  if (host_occlusion_query_.active()) {
    QEL_LOG(g_log, log::kWarning, "D3D12CommandProcessor: Occlusion query begin issued while another query is active");
    EndActiveOcclusionQuery();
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

bool D3D12CommandProcessor::EndActiveOcclusionQuery() {
  bool ended = false;
  // Only a part open in the current submission needs its end; the parts of
  // earlier submissions ended with them.
  const uint32_t index = host_occlusion_query_.Reset();
  if (index != HostOcclusionQuery::kNoIndex && occlusion_query_heap_ && BeginSubmission()) {
    deferred_command_list_.D3DEndQuery(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, index);
    ended = EndSubmission(false);
  }
  ResetOcclusionQueryIndex();
  host_queries_usable_ = false;
  return ended;
}

bool D3D12CommandProcessor::EndOcclusionQueryAndRead(uint8_t* record) {
  if (!GetXenosSettings().occlusion_query_enable.Get() || !host_queries_usable_ || !host_occlusion_query_.active() ||
      !occlusion_query_heap_ || !occlusion_query_readback_buffer_) {
    return false;
  }
  // The submission opened here resumes a query whose last part ended with
  // the submission before.
  const bool open = BeginSubmission();
  const std::vector<uint32_t> parts = host_occlusion_query_.TakeParts();
  if (!open || parts.empty()) return false;
  deferred_command_list_.D3DEndQuery(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, parts.back());
  for (uint32_t part : parts) {
    deferred_command_list_.D3DResolveQueryData(occlusion_query_heap_.Get(), D3D12_QUERY_TYPE_OCCLUSION, part, 1,
                                               occlusion_query_readback_buffer_.Get(), uint64_t{part} * 8);
  }
  if (!EndSubmission(false)) return false;
  const uint64_t ended = submission_current_ ? submission_current_ - 1 : 0;
  CheckSubmissionFence(ended);
  if (submission_completed_ < ended || !occlusion_query_readback_mapping_) return false;
  const uint64_t count = SumHostSampleCounts(occlusion_query_readback_mapping_, parts);
  const uint32_t scale_x = texture_cache_ ? texture_cache_->GetDrawResolutionScaleX() : 1;
  const uint32_t scale_y = texture_cache_ ? texture_cache_->GetDrawResolutionScaleY() : 1;
  WriteClampedSampleCount(record, ScaleHostSampleCount(count, scale_x, scale_y));
  return true;
}

}  // namespace qel::gpu::d3d12

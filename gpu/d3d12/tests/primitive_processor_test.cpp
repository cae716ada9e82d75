// The primitive processor's GPU storage on lavapipe: the built-in index
// buffer's copy and this frame's converted index buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/d3d12/d3d12_primitive_processor.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using Kind = RecordedCommandList::Kind;

// Checks both kinds of index storage against a live device, reading results from the processor's
// submission numbers, its recorded command words and memory mapped back to the CPU. Context setup
// leaves the built-in indices waiting in an upload buffer. Opening the first submission records
// their copy, and the upload buffer is dropped once that submission is known to be complete.
// Converted buffers instead belong to a frame: they can be requested inside an open submission,
// are looked up by handle, and are forgotten when a submission ends with true.
TEST_F(D3D12CommandProcessorTest, TheBuiltinIndicesAreCopiedAtTheFirstSubmissionAndTheirUploadThenGoes) {
  ASSERT_TRUE(SetupContext());
  D3D12PrimitiveProcessor& primitives = *processor_->GetPrimitiveProcessor();
  ASSERT_NE(primitives.GetBuiltinIndexBuffer(), nullptr);
  EXPECT_NE(primitives.GetBuiltinIndexBufferGPUAddress(), 0u);
  EXPECT_EQ(primitives.GetBuiltinIndexUploadSubmission(), D3D12PrimitiveProcessor::kBuiltinUploadPending);
  ID3D12Resource* upload = primitives.GetBuiltinIndexUploadBuffer();
  ASSERT_NE(upload, nullptr);
  // The expected bytes are taken now because the upload buffer is gone by the time the readback is
  // compared.
  const uint64_t size = primitives.GetBuiltinIndexBuffer()->GetDesc().Width;
  std::vector<uint8_t> expected(size);
  void* mapping = nullptr;
  ASSERT_TRUE(SUCCEEDED(upload->Map(0, nullptr, &mapping)));
  std::memcpy(expected.data(), mapping, size);
  upload->Unmap(0, nullptr);

  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_EQ(primitives.GetBuiltinIndexUploadSubmission(), 1u);
  const auto& words = processor_->GetDeferredCommandList().words();
  size_t copies = 0;
  // The high 32 bits of a header word hold the number of payload words after it, so a header with
  // 4 there moves i on by 5. Stepping this way keeps payload words from being counted as commands.
  for (size_t i = 0; i < words.size(); i += 1 + (words[i] >> 32)) {
    copies += (words[i] & 0xFF) == static_cast<uint64_t>(Kind::kCopyResource);
  }
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 1u) << "to the index buffer state";
  // Read the buffer back after the copy.
  processor_->FlushBarriers();
  // D3D12 requires a barrier's before state to match the state the buffer is really in, so the
  // pending transition to the index buffer state is flushed first.
  processor_->QueueTransitionBarrier(primitives.GetBuiltinIndexBuffer(), D3D12_RESOURCE_STATE_INDEX_BUFFER,
                                     D3D12_RESOURCE_STATE_COPY_SOURCE);
  processor_->FlushBarriers();
  ComPtr<ID3D12Resource> readback = CreateBuffer(size, D3D12_HEAP_TYPE_READBACK);
  processor_->GetDeferredCommandList().D3DCopyBufferRegion(readback.Get(), 0, primitives.GetBuiltinIndexBuffer(), 0,
                                                           size);
  processor_->QueueTransitionBarrier(primitives.GetBuiltinIndexBuffer(), D3D12_RESOURCE_STATE_COPY_SOURCE,
                                     D3D12_RESOURCE_STATE_INDEX_BUFFER);
  ASSERT_TRUE(processor_->EndSubmission(false));
  // A second, empty submission shows that opening another one leaves the recorded upload
  // submission at 1.
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(processor_->EndSubmission(false));
  EXPECT_EQ(primitives.GetBuiltinIndexUploadSubmission(), 1u) << "copied once";
  // This must come before the readback is mapped, since the copied bytes are there only after the
  // GPU has run the submission. The raw upload pointer must not be used after it.
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  EXPECT_EQ(primitives.GetBuiltinIndexUploadBuffer(), nullptr) << "released once its submission completed";
  std::vector<uint8_t> copied(size);
  D3D12_RANGE range = {0, size};
  ASSERT_TRUE(SUCCEEDED(readback->Map(0, &range, &mapping)));
  std::memcpy(copied.data(), mapping, size);
  readback->Unmap(0, nullptr);
  EXPECT_EQ(copied, expected);
}

TEST_F(D3D12CommandProcessorTest, ConvertedIndexBuffersAreCoalignedAndNumberedPerFrame) {
  ASSERT_TRUE(SetupContext());
  D3D12PrimitiveProcessor& primitives = *processor_->GetPrimitiveProcessor();
  ASSERT_TRUE(processor_->BeginSubmission());
  // Starts at a value no request here returns, so the 0 below proves that the handle was written.
  uint64_t handle = 99;
  void* first = primitives.RequestConvertedIndexBuffer(true, 3, true, 0x1234567B, handle);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(handle, 0u);
  // 0x1234567B ends in 0xB, so the returned pointer must sit 11 bytes past a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) & 15, 0xBu);
  EXPECT_EQ(primitives.GetConvertedIndexBufferGPUAddress(0) & 15, 0xBu) << "the GPU address moves with it";
  void* second = primitives.RequestConvertedIndexBuffer(false, 5, false, 0, handle);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) & 1, 0u);
  // The first buffer holds 3 indices of 4 bytes, so the second must start at least 12 bytes later
  // or the two would overlap.
  EXPECT_GE(primitives.GetConvertedIndexBufferGPUAddress(1), primitives.GetConvertedIndexBufferGPUAddress(0) + 12);
  ASSERT_TRUE(processor_->EndSubmission(true));
  EXPECT_EQ(primitives.GetConvertedIndexBufferCount(), 0u) << "emptied at the frame's end";
  ASSERT_TRUE(processor_->BeginSubmission());
  // The handle still holds 1 from the previous frame, so reading 0 afterwards shows that numbering
  // restarted.
  ASSERT_NE(primitives.RequestConvertedIndexBuffer(false, 4, false, 0, handle), nullptr);
  EXPECT_EQ(handle, 0u) << "the next frame starts again at 0";
  ASSERT_TRUE(processor_->EndSubmission(true));
}

}  // namespace
}  // namespace qel::gpu::d3d12

/*
 * Checks how the shared memory buffer mirrors guest physical memory, by issuing requests and usage
 * transitions and then looking at the recorded commands, at page validity and at bytes copied back
 * from the GPU. The fixture owns 512 MiB of host memory standing in for the guest's and hands it
 * to the processor before the base SetUp runs. A typical test opens a submission, clears the
 * command list so that just its own commands remain, calls the shared memory and inspects the list
 * before the submission is awaited. Sparse buffers are imitated by replacing three device
 * functions, controlled through globals that SetUp and the sparse test reset.
 */
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstring>
#include <vector>

#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

using Command = RecordedCommandList::Command;
using testing::At;
using testing::Commands;

// All 512 MiB of guest physical memory, mapped but committed only where
// written. Reads of [fail_start, fail_end) fail, as a range the runtime
// cannot translate would.
class MappedPhysicalMemory final : public IPhysicalMemory {
 public:
  MappedPhysicalMemory() {
#if defined(_WIN32)
    // Committed pages are zero and take memory only once touched.
    bytes_ = static_cast<uint8_t*>(::VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    // MAP_NORESERVE asks the kernel not to set swap aside for the full 512 MiB, since the tests
    // touch a small part of it.
    void* mapping = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, not as null. Turning it into null lets SetUp and the
    // destructor use one check on both platforms.
    bytes_ = mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
#endif
  }
  ~MappedPhysicalMemory() override {
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    if (bytes_) ::VirtualFree(bytes_, 0, MEM_RELEASE);
#else
    if (bytes_) munmap(bytes_, kSize);
#endif
  }

  uint8_t* data() { return bytes_; }
  // Half-open interval. With both ends 0 it is empty and no read fails, because no start is below
  // 0.
  uint32_t fail_start = 0, fail_end = 0;

  uint64_t GetSize() const override { return kSize; }
  // The sum is made in 64 bits: 0xFFFFF000 + 0x1000 would wrap to 0 in 32 bits and pass as inside
  // the buffer.
  bool Contains(PhysicalRange range) const override { return uint64_t{range.start} + range.length <= kSize; }
  Expected<const uint8_t*> GetReadView(PhysicalRange range) const override {
    // Any overlap fails the whole view, even if a single page of a longer range is affected. The
    // 32-bit sum cannot wrap here, because Contains has already limited the end to 512 MiB.
    if (!Contains(range) || (range.start < fail_end && range.start + range.length > fail_start)) {
      return MakeError(kErrorInvalidArgument, "not translatable");
    }
    return bytes_ + range.start;
  }
  Expected<uint8_t*> GetWriteView(PhysicalRange range) override {
    // Writes ignore the failing interval, which applies to read views.
    if (!Contains(range)) return MakeError(kErrorInvalidArgument, "not translatable");
    return bytes_ + range.start;
  }
  Expected<> StoreBE32(uint32_t, uint32_t) override { return MakeError(kErrorInvalidArgument, "unused"); }
  Expected<uint32_t> LoadBE32(uint32_t) const override { return MakeError(kErrorInvalidArgument, "unused"); }

 private:
  static constexpr uint64_t kSize = SharedMemory::kBufferSize;
  uint8_t* bytes_ = nullptr;
};

// The sparse path on a device that has none: buffers created with the sparse
// flags are fakes with the requirements the test chooses.
DeviceFunctions g_real;
// The fakes are lambdas without captures, as plain function pointers require, so their state has
// to live in globals. It survives from one test to the next unless SetUp resets it.
bool g_fake_sparse = false;
VkDeviceSize g_sparse_alignment = 0;
int g_fake_destroyed = 0;
// Recognised by value in the fakes below. It names no driver object, so commands or binds that
// refer to it must not reach the driver.
const VkBuffer kFakeSparseBuffer = reinterpret_cast<VkBuffer>(uint64_t{0x5A5A0000});

// Saves the table before changing it, so that the fakes can forward to the real functions. The
// table passed in must not contain the fakes already: they would then forward to themselves
// without end.
void InstallSparseFakes(DeviceFunctions& f) {
  g_real = f;
  f.vkCreateBuffer = [](VkDevice d, const VkBufferCreateInfo* i, const VkAllocationCallbacks* a, VkBuffer* o) {
    // Ordinary buffers, such as those for uploads and readback, still come from the driver while
    // the fake is on.
    if (g_fake_sparse && (i->flags & VK_BUFFER_CREATE_SPARSE_BINDING_BIT)) {
      *o = kFakeSparseBuffer;
      return VK_SUCCESS;
    }
    return g_real.vkCreateBuffer(d, i, a, o);
  };
  // Reports the full buffer size, the alignment under test and every memory type as usable, so the
  // alignment is what varies between cases.
  f.vkGetBufferMemoryRequirements = [](VkDevice d, VkBuffer b, VkMemoryRequirements* r) {
    if (b != kFakeSparseBuffer) return g_real.vkGetBufferMemoryRequirements(d, b, r);
    *r = {SharedMemory::kBufferSize, g_sparse_alignment, ~0u};
  };
  f.vkDestroyBuffer = [](VkDevice d, VkBuffer b, const VkAllocationCallbacks* a) {
    if (b == kFakeSparseBuffer) {
      ++g_fake_destroyed;
      return;
    }
    g_real.vkDestroyBuffer(d, b, a);
  };
}

// Takes the top byte of a multiplication that wraps at 32 bits, so neighbouring addresses and
// neighbouring pages differ and a copy from a wrong offset shows. Address 1 gives 0x9E, and with
// salt 0x11 the byte is 0x8F. A new salt changes every byte.
uint8_t PatternByte(uint32_t address, uint8_t salt) { return uint8_t((address * 2654435761u) >> 24) ^ salt; }

class VulkanSharedMemoryTest : public testing::CommandProcessorFixture {
 protected:
  // The guest memory pointer and the hook are assigned before the base SetUp, so they are in place
  // for everything it creates.
  void SetUp() override {
    ASSERT_NE(mapped_.data(), nullptr);
    guest_memory_ = &mapped_;
    g_fake_sparse = false;
    g_fake_destroyed = 0;
    hook_ = InstallSparseFakes;
    CommandProcessorFixture::SetUp();
    // A skip or fatal failure inside the base SetUp returns from that function alone. Without this
    // check the lines below would go on to use a processor that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(processor_->SetupContext());
    shared_ = processor_->shared_memory();
    ASSERT_NE(shared_, nullptr);
    // The first submission copies the built-in indices: out of the way.
    ASSERT_TRUE(processor_->BeginSubmission(false));
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  }

  // Writes straight to host memory and does not trigger the watch. To change a page that is
  // already valid, a test must also call SimulateWrite, or the buffer keeps the old bytes.
  void Fill(uint32_t start, uint32_t length, uint8_t salt) {
    for (uint32_t a = start; a < start + length; ++a) mapped_.data()[a] = PatternByte(a, salt);
  }

  // Copies the ranges of the shared memory buffer out in one submission and
  // compares them with guest memory.
  void ExpectBufferEqualsGuestMemory(const std::vector<SharedMemory::Range>& ranges) {
    VulkanCommandProcessor& p = *processor_;
    VkDeviceSize total = 0;
    std::vector<VkBufferCopy> regions;
    for (const auto& range : ranges) {
      // Ranges are packed one after another in the readback buffer: two ranges of 0x1000 bytes
      // land at offsets 0 and 0x1000.
      regions.push_back({range.start, total, range.length});
      total += range.length;
    }
    auto readback = CreateBufferWithMemory(device(), total, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback);
    ASSERT_TRUE(readback);
    ASSERT_TRUE(p.BeginSubmission(false));
    // Queues the barrier that makes earlier uploads visible to the copy. It has to be flushed
    // before the copy is recorded.
    shared_->TransitionUsage(SharedMemoryUsage::kShaderAndTransferRead);
    p.FlushBarriers(true);
    p.command_list().RecordCopyBuffer(shared_->buffer(), readback->object, uint32_t(regions.size()), regions.data());
    // The mapping below is read by the CPU, so the copy must have finished first.
    ASSERT_TRUE(p.AwaitAllSubmissionsCompletion());
    void* mapping = nullptr;
    ASSERT_EQ(device().functions.vkMapMemory(device().device, readback->memory, 0, VK_WHOLE_SIZE, 0, &mapping),
              VK_SUCCESS);
    const auto* bytes = static_cast<const uint8_t*>(mapping);
    for (const VkBufferCopy& region : regions) {
      EXPECT_EQ(std::memcmp(bytes + region.dstOffset, mapped_.data() + region.srcOffset, region.size), 0)
          << "range at 0x" << std::hex << region.srcOffset;
    }
    device().functions.vkUnmapMemory(device().device, readback->memory);
    device().functions.vkDestroyBuffer(device().device, readback->object, nullptr);
    device().functions.vkFreeMemory(device().device, readback->memory, nullptr);
  }

  std::vector<VkBufferCopy> RecordedCopies() {
    std::vector<VkBufferCopy> copies;
    for (const auto& command : Commands(processor_->command_list())) {
      if (command.type != Command::kVkCopyBuffer) continue;
      // The region count is at byte 16 of the payload and the regions start at byte 24. A
      // VkBufferCopy holds three 64-bit values, 24 bytes, so the second region is at byte 48.
      const uint32_t count = At<uint32_t>(command.payload, 16);
      for (uint32_t i = 0; i < count; ++i) copies.push_back(At<VkBufferCopy>(command.payload, 24 + 24 * i));
    }
    return copies;
  }

  MappedPhysicalMemory mapped_;
  // Owned by the processor's context. Rebuilding the context leaves this pointer stale, so it must
  // be fetched again.
  VulkanSharedMemory* shared_ = nullptr;
};

TEST_F(VulkanSharedMemoryTest, WithoutSparseBuffersOneFullBufferIsCreated) {
  EXPECT_FALSE(device().sparseResidencyBuffer) << "lavapipe";
  EXPECT_FALSE(shared_->IsSparse());
  EXPECT_EQ(shared_->allocation_count(), 1u);
  EXPECT_TRUE(log_.Has("gpu", log::kInfo,
                       "Vulkan sparse binding is not used for shared memory emulation. Video memory usage may increase "
                       "significantly because a full 512 MB buffer will be created"));
  // The transition test relies on this starting state: its first step expects transfer writes as
  // the source.
  EXPECT_EQ(shared_->last_usage(), SharedMemoryUsage::kUploadDestination);
  EXPECT_EQ(processor_->GetSharedMemoryAndEdramSet() != VK_NULL_HANDLE, true);
}

TEST_F(VulkanSharedMemoryTest, RequestedRangesReadBackAsGuestMemory) {
  const uint32_t page = 1u << shared_->GetPageSizeLog2();
  struct Case {
    const char* name;
    uint32_t start, length;
    // Counts copy commands, not the regions inside them.
    size_t copy_commands;
  };
  const Case cases[] = {
      {"part of one page", 0x1010, 8, 1},
      {"a run longer than an upload page", 0x00300000, 0x00300000, 2},
      {"the last page below 512 MiB", SharedMemory::kBufferSize - page, page, 1},
  };
  std::vector<SharedMemory::Range> uploaded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start is rounded down and length up, separately: with 4 KiB pages, 0x1010 and 8 become
    // 0x1000 and 0x1000. That covers the request as long as the start's offset in its page does
    // not push the end into a further page, so new cases must keep to this.
    Fill(c.start & ~(page - 1), (c.length + page - 1) & ~(page - 1), 0x11);
    ASSERT_TRUE(processor_->BeginSubmission(false));
    processor_->command_list().Clear();
    ASSERT_TRUE(shared_->RequestRange(c.start, c.length));
    size_t copy_commands = 0;
    for (const auto& command : Commands(processor_->command_list())) {
      copy_commands += command.type == Command::kVkCopyBuffer;
    }
    EXPECT_EQ(copy_commands, c.copy_commands);
    uploaded.push_back({c.start & ~(page - 1), (c.length + page - 1) & ~(page - 1)});
    ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  }
  // Compared after the last upload, so an upload that overwrote an earlier range would show too.
  ExpectBufferEqualsGuestMemory(uploaded);

  // Valid pages are not uploaded again until the guest writes them.
  ASSERT_TRUE(processor_->BeginSubmission(false));
  processor_->command_list().Clear();
  ASSERT_TRUE(shared_->RequestRange(0x1010, 8));
  EXPECT_TRUE(RecordedCopies().empty());
  Fill(0x1000, page, 0x77);
  // Four bytes invalidate their whole page. The write is reported after Fill, so the next request
  // picks up the new bytes.
  watch_.SimulateWrite({0x1010, 4});
  EXPECT_FALSE(shared_->IsPageValid(0x1010 / page));
  ASSERT_TRUE(shared_->RequestRange(0x1010, 8));
  const auto copies = RecordedCopies();
  ASSERT_EQ(copies.size(), 1u);
  // The request starts at 0x1010, but the upload starts at its page. The constant 0x1000 assumes
  // pages of at most 4 KiB.
  EXPECT_EQ(copies[0].dstOffset, 0x1000u);
  EXPECT_EQ(copies[0].size, page);
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  ExpectBufferEqualsGuestMemory({{0x1000, page}});
}

TEST_F(VulkanSharedMemoryTest, AnUploadAfterAnUploadWaitsForTheFirstOnesRange) {
  const uint32_t page = 1u << shared_->GetPageSizeLog2();
  ASSERT_TRUE(processor_->BeginSubmission(false));
  processor_->command_list().Clear();
  ASSERT_TRUE(shared_->RequestRange(0x10000, 3 * page));
  // The two ranges do not overlap, yet a barrier is expected between them. It covers what the
  // first upload wrote, not the destination of the second.
  ASSERT_TRUE(shared_->RequestRange(0x40000, page));
  const auto commands = Commands(processor_->command_list());
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].type, Command::kVkCopyBuffer) << "nothing was written before the first";
  ASSERT_EQ(commands[1].type, Command::kVkPipelineBarrier);
  // In the barrier payload the source stages are at byte 0, the destination stages at 4, the
  // buffer barrier count at 16 and the first buffer barrier at 24.
  EXPECT_EQ(At<uint32_t>(commands[1].payload, 0), uint32_t(VK_PIPELINE_STAGE_TRANSFER_BIT));
  EXPECT_EQ(At<uint32_t>(commands[1].payload, 4), uint32_t(VK_PIPELINE_STAGE_TRANSFER_BIT));
  ASSERT_EQ(At<uint32_t>(commands[1].payload, 16), 1u);
  const auto barrier = At<VkBufferMemoryBarrier>(commands[1].payload, 24);
  EXPECT_EQ(barrier.buffer, shared_->buffer());
  EXPECT_EQ(barrier.offset, 0x10000u);
  EXPECT_EQ(barrier.size, 3u * page);
  EXPECT_EQ(barrier.srcAccessMask, VkAccessFlags(VK_ACCESS_TRANSFER_WRITE_BIT));
  EXPECT_EQ(barrier.dstAccessMask, VkAccessFlags(VK_ACCESS_TRANSFER_WRITE_BIT));
  EXPECT_EQ(commands[2].type, Command::kVkCopyBuffer);
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
}

TEST_F(VulkanSharedMemoryTest, UsageTransitionsQueueTheBarriersTheyNeed) {
  const VkPipelineStageFlags guest = processor_->GetDrawPipelineStageMask();
  constexpr VkAccessFlags kRead = VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
  struct Step {
    const char* name;
    SharedMemoryUsage usage;
    uint32_t start, length;
    bool barrier;
    VkPipelineStageFlags source_stages, destination_stages;
    VkAccessFlags source_access, destination_access;
    VkDeviceSize offset, size;
    // What last_written_range must return after the step, cut to the buffer: a start of 0xFFFFF000
    // becomes the buffer's end with length 0, and 64 bytes starting 16 before the end become 16.
    SharedMemory::Range recorded;
  };
  // The order matters, as each step starts from the usage and range left by the one before. The
  // second draw write waits for {0x2000, 0x100}, recorded by the first. The last step needs no
  // barrier because the usage stays the same and the range recorded before it is empty.
  const Step steps[] = {
      {"upload to read: the whole buffer", SharedMemoryUsage::kShaderAndTransferRead, 0, 0, true,
       VK_PIPELINE_STAGE_TRANSFER_BIT,
       guest | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
       VK_ACCESS_TRANSFER_WRITE_BIT, kRead | VK_ACCESS_TRANSFER_READ_BIT, 0, VK_WHOLE_SIZE, {0, 0}},
      {"the same usage, nothing written: nothing, but the range is replaced",
       SharedMemoryUsage::kShaderAndTransferRead, 0x100, 0x40, false, 0, 0, 0, 0, 0, 0, {0x100, 0x40}},
      {"into draw writes", SharedMemoryUsage::kDrawReadWrite, 0x2000, 0x100, true,
       guest | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
       guest | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, kRead | VK_ACCESS_TRANSFER_READ_BIT, kRead | VK_ACCESS_SHADER_WRITE_BIT,
       0, VK_WHOLE_SIZE, {0x2000, 0x100}},
      {"draw writes again: only the previous draw's range", SharedMemoryUsage::kDrawReadWrite, 0x3000, 0x10, true,
       guest | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, guest | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
       kRead | VK_ACCESS_SHADER_WRITE_BIT, kRead | VK_ACCESS_SHADER_WRITE_BIT, 0x2000, 0x100, {0x3000, 0x10}},
      {"a resolve: compute writes, range past the buffer", SharedMemoryUsage::kComputeShaderAccess, 0xFFFFF000,
       0x1000, true, guest | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
       kRead | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, 0, VK_WHOLE_SIZE,
       {SharedMemory::kBufferSize, 0}},
      {"a range running past the end is cut", SharedMemoryUsage::kComputeShaderAccess, SharedMemory::kBufferSize - 16,
       64, false, 0, 0, 0, 0, 0, 0, {SharedMemory::kBufferSize - 16, 16}},
  };
  ASSERT_TRUE(processor_->BeginSubmission(false));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    processor_->command_list().Clear();
    shared_->TransitionUsage(step.usage, step.start, step.length);
    // Transitions only queue barriers; flushing turns them into commands that can be inspected.
    processor_->FlushBarriers(false);
    const auto commands = Commands(processor_->command_list());
    EXPECT_EQ(shared_->last_usage(), step.usage);
    EXPECT_EQ(shared_->last_written_range().start, step.recorded.start);
    EXPECT_EQ(shared_->last_written_range().length, step.recorded.length);
    if (!step.barrier) {
      EXPECT_TRUE(commands.empty());
      continue;
    }
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(At<uint32_t>(commands[0].payload, 0), step.source_stages);
    EXPECT_EQ(At<uint32_t>(commands[0].payload, 4), step.destination_stages);
    const auto barrier = At<VkBufferMemoryBarrier>(commands[0].payload, 24);
    EXPECT_EQ(barrier.srcAccessMask, step.source_access);
    EXPECT_EQ(barrier.dstAccessMask, step.destination_access);
    EXPECT_EQ(barrier.offset, step.offset);
    EXPECT_EQ(barrier.size, step.size);
    EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
  }
  processor_->command_list().Clear();
}

TEST_F(VulkanSharedMemoryTest, AnUntranslatableRangeStaysInvalid) {
  const uint32_t page = 1u << shared_->GetPageSizeLog2();
  // The middle one of three pages fails, so the pages on both sides could be read on their own.
  mapped_.fail_start = 0x20000 + page;
  mapped_.fail_end = 0x20000 + 2 * page;
  ASSERT_TRUE(processor_->BeginSubmission(false));
  processor_->command_list().Clear();
  // One piece: the translation of the whole range fails.
  EXPECT_FALSE(shared_->RequestRange(0x20000, 3 * page));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(shared_->IsPageValid(0x20000 / page + i)) << i;
  EXPECT_TRUE(RecordedCopies().empty());
  mapped_.fail_start = mapped_.fail_end = 0;
  // No simulated write is needed: the failed request left these pages invalid, so the retry
  // uploads them.
  Fill(0x20000, 3 * page, 0x42);
  EXPECT_TRUE(shared_->RequestRange(0x20000, 3 * page));
  const auto copies = RecordedCopies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].dstOffset, 0x20000u);
  EXPECT_EQ(copies[0].size, 3u * page);
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  ExpectBufferEqualsGuestMemory({{0x20000, 3 * page}});
}

TEST_F(VulkanSharedMemoryTest, SparseBuffersCommitBlocksOfTheirAlignment) {
  // The setting, the device feature and the fake buffer are all switched on, so that the sparse
  // path can be reached on a device without it.
  ASSERT_TRUE(driver_.vulkan_settings().sparse_shared_memory.Set(true));
  device().sparseResidencyBuffer = true;
  g_fake_sparse = true;
  struct Case {
    VkDeviceSize alignment;
    bool sparse;
    uint32_t granularity_log2;
  };
  // Blocks are at least 4 MiB (2^22): alignments of 0 and 1 MiB are raised to that, while 8 MiB
  // gives 2^23. An alignment as large as the whole 512 MiB buffer makes sparse binding fall back
  // to one full allocation.
  const Case cases[] = {{0, true, 22}, {1u << 20, true, 22}, {8u << 20, true, 23}, {512u << 20, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    g_sparse_alignment = c.alignment;
    g_fake_destroyed = 0;
    log_.Clear();
    {
      // A second shared memory beside the processor's own, in a scope of its own so that its
      // destructor has run before the destroyed buffers are counted.
      VulkanSharedMemory sparse(*processor_, mapped_, watch_, processor_->GetDrawPipelineStageMask());
      ASSERT_TRUE(sparse.Initialize());
      EXPECT_EQ(sparse.IsSparse(), c.sparse);
      if (!c.sparse) {
        EXPECT_EQ(g_fake_destroyed, 1) << "the sparse buffer is dropped";
        EXPECT_EQ(sparse.allocation_count(), 1u);
        // Leaves before any request, so no bind names the fake buffer and the context need not be
        // rebuilt.
        continue;
      }
      EXPECT_EQ(sparse.GetHostGPUMemorySparseGranularityLog2(), c.granularity_log2);
      EXPECT_EQ(sparse.allocation_count(), 0u);
      // A request commits its block once, and the bind waits for it.
      const uint32_t block = 1u << c.granularity_log2;
      processor_->command_list().Clear();
      // Both requests fall into the second block, so the second one finds it committed. With 4 MiB
      // blocks, 4 MiB + 16 rounds down to a bind at offset 4 MiB with a size of 4 MiB.
      ASSERT_TRUE(sparse.RequestRange(block + 16, 64));
      ASSERT_TRUE(sparse.RequestRange(block + 4096, 64));
      EXPECT_EQ(sparse.allocation_count(), 1u);
      const auto& binds = processor_->GetPendingSparseMemoryBinds();
      ASSERT_EQ(binds.size(), 1u);
      EXPECT_EQ(binds[0].resourceOffset, block);
      EXPECT_EQ(binds[0].size, block);
      VkPipelineStageFlags waits = VulkanSharedMemory::kSparseBindWaitStages;
      if (device().tessellationShader) waits |= VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT;
      EXPECT_EQ(processor_->GetSparseBindWaitStageMask(), waits);
      // The recorded commands refer to the fake buffer and must be dropped before anything is
      // submitted.
      processor_->command_list().Clear();
    }
    EXPECT_EQ(g_fake_destroyed, c.sparse ? 1 : 0);
    // The binds named the fake buffer: they are dropped with the context.
    processor_->ShutdownContext();
    // The fakes are off while the context is rebuilt, so that the processor's own shared memory
    // gets a real buffer. They come back on for the next case.
    g_fake_sparse = false;
    device().sparseResidencyBuffer = false;
    ASSERT_TRUE(processor_->SetupContext());
    device().sparseResidencyBuffer = true;
    g_fake_sparse = true;
  }
  g_fake_sparse = false;
  device().sparseResidencyBuffer = false;
  // The context was rebuilt in the loop, so the pointer taken in SetUp no longer refers to a live
  // object.
  shared_ = processor_->shared_memory();
}

}  // namespace
}  // namespace qel::gpu::vulkan

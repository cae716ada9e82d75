/*
 * Drives the primitive processor through a command processor on lavapipe and checks which
 * primitive conversions it picks, the bytes of its built-in index buffer, when the staging buffer
 * that fills it is freed, and how converted indices are placed within a frame. SetUp hands over a
 * hook that wraps the fence wait, so a test can make finished work look unfinished through one
 * global flag. Each test sets up the context itself, and the fixture's tear-down shuts it down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/core/testing/host_primitive_processor.h"
#include "gpu/core/testing/recording_shared_memory.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_primitive_processor.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

// Polls of fences answer "not yet" while set: the GPU seems busy.
DeviceFunctions g_real;
// Global because the replacement function is a lambda without captures: it becomes a plain
// function pointer and can only reach state outside itself.
bool g_polls_pending = false;

// The table is saved before its entry is replaced. Saved afterwards, g_real would hold the
// replacement, which would then call itself without end.
void InstallPendingPolls(DeviceFunctions& f) {
  g_real = f;
  f.vkWaitForFences = [](VkDevice d, uint32_t n, const VkFence* fences, VkBool32 all, uint64_t timeout) {
    // Only a zero timeout counts as a poll. A wait with a real timeout still reaches the driver
    // while the flag is set, so blocking waits can finish.
    if (timeout == 0 && g_polls_pending) return VK_TIMEOUT;
    return g_real.vkWaitForFences(d, n, fences, all, timeout);
  };
}

class VulkanPrimitiveProcessorTest : public testing::CommandProcessorFixture {
 protected:
  void SetUp() override {
    // The flag outlives a test, and an assertion that stops a test early can leave it set.
    g_polls_pending = false;
    // The base SetUp passes the hook on only if it is already there, so this comes before the
    // call.
    hook_ = InstallPendingPolls;
    CommandProcessorFixture::SetUp();
  }

  // The built-in index buffer's bytes, copied out after the first
  // submission copied them in.
  std::vector<uint8_t> ReadBuiltin() {
    VulkanCommandProcessor& p = *processor_;
    VulkanPrimitiveProcessor& primitives = *p.primitive_processor();
    const uint64_t size = primitives.GetBuiltinIndexBufferSize();
    auto readback = CreateBufferWithMemory(device(), size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback);
    if (!readback) return {};
    p.BeginSubmission(false);
    p.QueueBufferBarrier(primitives.GetBuiltinIndexBuffer(), 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_INDEX_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    p.FlushBarriers(true);
    const VkBufferCopy region = {0, 0, size};
    p.command_list().RecordCopyBuffer(primitives.GetBuiltinIndexBuffer(), readback->object, 1, &region);
    std::vector<uint8_t> bytes;
    void* mapping = nullptr;
    // The wait comes first and short-circuits the mapping: the readback bytes mean nothing until
    // the copy has run.
    if (p.AwaitAllSubmissionsCompletion() &&
        device().functions.vkMapMemory(device().device, readback->memory, 0, VK_WHOLE_SIZE, 0, &mapping) ==
            VK_SUCCESS) {
      bytes.assign(static_cast<uint8_t*>(mapping), static_cast<uint8_t*>(mapping) + size);
      device().functions.vkUnmapMemory(device().device, readback->memory);
    }
    // Freed by hand on success and failure alike, as the validation layer reports objects still
    // alive when the device goes.
    device().functions.vkDestroyBuffer(device().device, readback->object, nullptr);
    device().functions.vkFreeMemory(device().device, readback->memory, nullptr);
    return bytes;
  }
};

TEST_F(VulkanPrimitiveProcessorTest, HostCapabilitiesFollowGeometryShadersAndSettings) {
  // The first four flags are what a case sets, the last three what the processor must answer.
  // Without geometry shaders the conversions are expected even with the force settings off.
  struct Case {
    const char* name;
    bool geometry;
    bool force_quads, force_points, force_rectangles;
    bool convert_quads, expand_points, expand_rectangles;
  };
  const Case cases[] = {
      {"geometry shaders, settings off", true, false, false, false, false, false, false},
      {"geometry shaders, settings on", true, true, true, true, true, true, true},
      {"no geometry shaders, settings off", false, false, false, false, true, true, true},
  };
  VulkanSettings& settings = driver_.vulkan_settings();
  const bool has_geometry = device().geometryShader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.geometry && !has_geometry) continue;
    device().geometryShader = c.geometry;
    device().require_geometry_shader = false;
    ASSERT_TRUE(settings.force_convert_quad_lists_to_triangle_lists.Set(c.force_quads));
    ASSERT_TRUE(settings.force_expand_point_sprites_in_vs.Set(c.force_points));
    ASSERT_TRUE(settings.force_expand_rectangle_lists_in_vs.Set(c.force_rectangles));
    ASSERT_TRUE(processor_->SetupContext());
    const VulkanPrimitiveProcessor& primitives = *processor_->primitive_processor();
    EXPECT_TRUE(primitives.IsConvertingTriangleFansToLists());
    EXPECT_TRUE(primitives.IsConvertingLineLoopsToStrips());
    EXPECT_EQ(primitives.IsConvertingQuadListsToTriangleLists(), c.convert_quads);
    EXPECT_EQ(primitives.IsExpandingPointSpritesInVS(), c.expand_points);
    EXPECT_EQ(primitives.IsExpandingRectangleListsInVS(), c.expand_rectangles);
    EXPECT_EQ(primitives.IsFull32BitIndicesSupported(), device().fullDrawIndexUint32);

    // The built-in indices on the GPU are the core's layout for these
    // capabilities.
    gpu::testing::RecordingSharedMemory shared(memory_, watch_);
    gpu::testing::HostPrimitiveProcessor host(driver_.GetRegisterFile(), processor_->GetXenosSettings(), memory_,
                                              watch_, shared);
    // The last three arguments are the expectations negated: where a conversion is expected, the
    // host form counts as not available. The first case passes true three times, the last false
    // three times.
    ASSERT_TRUE(host.InitializeCommon(device().fullDrawIndexUint32, false, false, !c.convert_quads, !c.expand_points,
                                      !c.expand_rectangles));
    ASSERT_EQ(primitives.GetBuiltinIndexBufferSize(), host.builtin().size());
    EXPECT_EQ(ReadBuiltin(), host.builtin());
    processor_->ShutdownContext();
    device().geometryShader = has_geometry;
    // Without geometry shaders set-up warns (a line that reads like a layer
    // message).
    log_.Clear();
  }
}

TEST_F(VulkanPrimitiveProcessorTest, TheStagingBufferGoesOnlyAfterTheCopyingSubmissionCompleted) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  VulkanPrimitiveProcessor& primitives = *p.primitive_processor();
  ASSERT_NE(primitives.GetBuiltinIndexUploadBuffer(), VK_NULL_HANDLE);
  // The maximum value marks a copy that no submission holds yet, so the release below must leave
  // the buffer alone: the copy still has to read it.
  EXPECT_EQ(primitives.GetBuiltinIndexUploadSubmission(), UINT64_MAX);
  primitives.ReleaseBuiltinIndexUpload();
  EXPECT_NE(primitives.GetBuiltinIndexUploadBuffer(), VK_NULL_HANDLE) << "not recorded yet";

  ASSERT_TRUE(p.BeginSubmission(false));
  EXPECT_EQ(primitives.GetBuiltinIndexUploadSubmission(), 1u);
  // Set before the submission ends, so that no poll can notice a quick completion.
  g_polls_pending = true;
  ASSERT_TRUE(p.EndSubmission(false));
  // Waiting for submission 0 asks nothing of submission 1, and a poll made on the way answers that
  // it is still running.
  p.AwaitSubmission(0);
  EXPECT_NE(primitives.GetBuiltinIndexUploadBuffer(), VK_NULL_HANDLE) << "submission 1 still running";
  ASSERT_TRUE(p.BeginSubmission(false));
  EXPECT_EQ(primitives.GetBuiltinIndexUploadSubmission(), 1u) << "copied once";
  g_polls_pending = false;
  p.AwaitSubmission(1);
  EXPECT_EQ(primitives.GetBuiltinIndexUploadBuffer(), VK_NULL_HANDLE);
  EXPECT_TRUE(p.AwaitAllSubmissionsCompletion());
}

TEST_F(VulkanPrimitiveProcessorTest, FrameIndexBuffersRestartEachFrameAndKeepTheGuestPhase) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  VulkanPrimitiveProcessor& primitives = *p.primitive_processor();
  ASSERT_TRUE(p.BeginSubmission(true));
  // 99 matches no expected handle, so the 0 below shows that the call wrote it.
  uint64_t handle = 99;
  auto* first = static_cast<uint8_t*>(primitives.RequestConvertedIndexBuffer(false, 10, false, 0, handle));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(handle, 0u);
  const VkDeviceSize first_offset = primitives.GetFrameIndexBuffer(0).offset;
  // 100 16-bit indices with coalignment take 200 + 16 bytes at 2-byte
  // alignment, placed at the guest address's phase within 16 bytes.
  constexpr uint32_t kGuestAddress = 0x1234567A;
  auto* coaligned = static_cast<uint8_t*>(primitives.RequestConvertedIndexBuffer(false, 100, true, kGuestAddress, handle));
  ASSERT_NE(coaligned, nullptr);
  EXPECT_EQ(handle, 1u);
  // 0x1234567A lies 10 bytes into its 16-byte block, so the returned pointer must too. The
  // unsigned subtraction may wrap, which leaves the remainder by 16 unchanged.
  EXPECT_EQ((reinterpret_cast<uintptr_t>(coaligned) - kGuestAddress) % 16, 0u);
  const VkDeviceSize coaligned_offset = primitives.GetFrameIndexBuffer(1).offset;
  EXPECT_EQ(coaligned_offset - first_offset, VkDeviceSize(coaligned - first)) << "offset moves with the pointer";
  // The first request took 10 * 2 = 20 bytes. Counted from a 16-byte boundary, the next place with
  // phase 10 is 26, a shift of 6.
  EXPECT_LT(coaligned_offset - (first_offset + 20), 16u);
  auto* third = static_cast<uint8_t*>(primitives.RequestConvertedIndexBuffer(true, 4, false, 0, handle));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(handle, 2u);
  // The third request starts after the full 216 reserved bytes, wherever in them the coaligned
  // indices began. 20 + 216 = 236 is a multiple of 4, so 32-bit indices need no padding.
  EXPECT_EQ(primitives.GetFrameIndexBuffer(2).offset, first_offset + 20 + 216);
  EXPECT_EQ(primitives.GetFrameIndexBuffer(2).buffer, primitives.GetFrameIndexBuffer(0).buffer);

  ASSERT_TRUE(p.EndSubmission(true));
  EXPECT_EQ(primitives.GetFrameIndexBufferCount(), 0u);
  ASSERT_TRUE(p.BeginSubmission(true));
  ASSERT_NE(primitives.RequestConvertedIndexBuffer(false, 3, false, 0, handle), nullptr);
  EXPECT_EQ(handle, 0u);
  EXPECT_TRUE(p.AwaitAllSubmissionsCompletion());
}

}  // namespace
}  // namespace qel::gpu::vulkan

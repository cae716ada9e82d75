/*
 * Drives the Vulkan command processor on lavapipe and checks its setup, submissions, register
 * writes, barriers and recorded state. The main fixture wraps part of the device function table,
 * so a test can make a chosen creation call, a fence wait or a submission fail through global
 * switches that are reset before each test. Tests of register writes, address translation and
 * scratch buffers build a processor on fakes and never set it up. The recording tests start from
 * an open submission with an empty command list, pass made-up handles and read the recorded
 * payloads. They must empty that list before teardown, because such commands cannot be executed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::vulkan {
namespace {

// The fault seam: the wrapped entries count their calls and fail the one
// numbered g_fail_at; the fence and submission entries follow switches.
DeviceFunctions g_real;
// Restarted at zero for each setup attempt that has to be numbered. Since Fails() increments
// before it compares, the first call is number 1, and a g_fail_at of 0 lets every call through.
int g_calls = 0;
int g_fail_at = 0;
// Affects only waits with a zero timeout, which are polls. Blocking waits still reach the device,
// so a test can make completion visible only where the processor really waits.
bool g_polls_pending = false;
// The counterpart for waits with a nonzero timeout; polls are left alone.
bool g_waits_fail = false;
// Overrides the other fence and submission switches, since both wrappers test it first. Sparse
// binds do not look at it.
bool g_device_lost = false;
bool g_submit_fails = false;
bool g_sparse_fails = false;

// Tests for equality, not for "at least", so exactly one call fails. With g_fail_at at 3, calls 1
// and 2 pass, 3 fails and 4 passes again, which lets a fallback path or the cleanup after the
// failure run on working entries.
bool Fails() { return ++g_calls == g_fail_at; }

// The table passed in must still hold the real entries. They are copied to g_real before being
// replaced, and a second pass over the same table would store the wrappers there and make them
// call themselves forever. The lambdas capture nothing because they must convert to plain function
// pointers, which is why their state is global.
void InstallFaultSeam(DeviceFunctions& f) {
  g_real = f;
  f.vkCreateDescriptorSetLayout = [](VkDevice d, const VkDescriptorSetLayoutCreateInfo* i,
                                     const VkAllocationCallbacks* a, VkDescriptorSetLayout* o) {
    // A chosen failure returns before the real call, so no object is created and the output handle
    // is not written. The wrappers below follow the same pattern, each with an error code of its
    // own.
    return Fails() ? VK_ERROR_OUT_OF_HOST_MEMORY : g_real.vkCreateDescriptorSetLayout(d, i, a, o);
  };
  f.vkCreateBuffer = [](VkDevice d, const VkBufferCreateInfo* i, const VkAllocationCallbacks* a, VkBuffer* o) {
    return Fails() ? VK_ERROR_OUT_OF_HOST_MEMORY : g_real.vkCreateBuffer(d, i, a, o);
  };
  f.vkAllocateMemory = [](VkDevice d, const VkMemoryAllocateInfo* i, const VkAllocationCallbacks* a,
                          VkDeviceMemory* o) {
    return Fails() ? VK_ERROR_OUT_OF_DEVICE_MEMORY : g_real.vkAllocateMemory(d, i, a, o);
  };
  f.vkBindBufferMemory = [](VkDevice d, VkBuffer b, VkDeviceMemory m, VkDeviceSize o) {
    return Fails() ? VK_ERROR_OUT_OF_DEVICE_MEMORY : g_real.vkBindBufferMemory(d, b, m, o);
  };
  f.vkMapMemory = [](VkDevice d, VkDeviceMemory m, VkDeviceSize o, VkDeviceSize s, VkMemoryMapFlags fl, void** p) {
    return Fails() ? VK_ERROR_MEMORY_MAP_FAILED : g_real.vkMapMemory(d, m, o, s, fl, p);
  };
  f.vkCreateBufferView = [](VkDevice d, const VkBufferViewCreateInfo* i, const VkAllocationCallbacks* a,
                            VkBufferView* o) {
    return Fails() ? VK_ERROR_OUT_OF_HOST_MEMORY : g_real.vkCreateBufferView(d, i, a, o);
  };
  f.vkCreateDescriptorPool = [](VkDevice d, const VkDescriptorPoolCreateInfo* i, const VkAllocationCallbacks* a,
                                VkDescriptorPool* o) {
    return Fails() ? VK_ERROR_OUT_OF_HOST_MEMORY : g_real.vkCreateDescriptorPool(d, i, a, o);
  };
  f.vkAllocateDescriptorSets = [](VkDevice d, const VkDescriptorSetAllocateInfo* i, VkDescriptorSet* o) {
    return Fails() ? VK_ERROR_OUT_OF_POOL_MEMORY : g_real.vkAllocateDescriptorSets(d, i, o);
  };
  f.vkCreateSampler = [](VkDevice d, const VkSamplerCreateInfo* i, const VkAllocationCallbacks* a, VkSampler* o) {
    return Fails() ? VK_ERROR_OUT_OF_HOST_MEMORY : g_real.vkCreateSampler(d, i, a, o);
  };
  f.vkCreatePipelineLayout = [](VkDevice d, const VkPipelineLayoutCreateInfo* i, const VkAllocationCallbacks* a,
                                VkPipelineLayout* o) {
    return Fails() ? VK_ERROR_OUT_OF_HOST_MEMORY : g_real.vkCreatePipelineLayout(d, i, a, o);
  };
  f.vkCreateRenderPass = [](VkDevice d, const VkRenderPassCreateInfo* i, const VkAllocationCallbacks* a,
                            VkRenderPass* o) {
    return Fails() ? VK_ERROR_OUT_OF_HOST_MEMORY : g_real.vkCreateRenderPass(d, i, a, o);
  };
  // The order decides which switch wins: loss first, then the poll and blocking cases, which the
  // timeout keeps apart. With both g_polls_pending and g_waits_fail set, a poll gives VK_TIMEOUT
  // and a blocking wait gives an error, so neither ever reports completion.
  f.vkWaitForFences = [](VkDevice d, uint32_t n, const VkFence* fences, VkBool32 all, uint64_t timeout) {
    if (g_device_lost) return VK_ERROR_DEVICE_LOST;
    if (timeout == 0 && g_polls_pending) return VK_TIMEOUT;
    if (timeout != 0 && g_waits_fail) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return g_real.vkWaitForFences(d, n, fences, all, timeout);
  };
  f.vkQueueBindSparse = [](VkQueue q, uint32_t n, const VkBindSparseInfo* info, VkFence fence) {
    return g_sparse_fails ? VK_ERROR_OUT_OF_DEVICE_MEMORY : g_real.vkQueueBindSparse(q, n, info, fence);
  };
  f.vkQueueSubmit = [](VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence fence) {
    if (g_device_lost) return VK_ERROR_DEVICE_LOST;
    if (g_submit_fails) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return g_real.vkQueueSubmit(q, n, s, fence);
  };
}

// The command processor's calls pass the fault seam.
class VulkanCommandProcessorTest : public testing::CommandProcessorFixture {
 protected:
  void SetUp() override {
    // The switches are globals and outlive each test object, so a test that stopped early at a
    // failed assertion would otherwise pass its faults on to the next one.
    g_calls = 0;
    g_fail_at = 0;
    g_polls_pending = g_waits_fail = g_device_lost = g_submit_fails = g_sparse_fails = false;
    // Set before the base SetUp runs, so that the hook is already in place for the work done
    // there.
    hook_ = InstallFaultSeam;
    CommandProcessorFixture::SetUp();
  }
};

// The second cycle is the real check: it passes only if ShutdownContext returns the same processor
// to a state from which SetupContext works again.
TEST_F(VulkanCommandProcessorTest, SetsUpAndShutsDownAgainAndAgain) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    ASSERT_TRUE(processor_->SetupContext()) << cycle;
    EXPECT_NE(processor_->GetConstantsSetLayout(), VK_NULL_HANDLE);
    EXPECT_EQ(processor_->GetGammaRampBufferSlotCount(), 3u) << "lavapipe memory is device-local and host-visible";
    // Masking first means further stage bits may be present; only the two bits of 0x88 are
    // required.
    EXPECT_EQ(processor_->GetDrawPipelineStageMask() & 0x88u, 0x88u);
    processor_->ShutdownContext();
    EXPECT_EQ(processor_->GetConstantsSetLayout(), VK_NULL_HANDLE);
  }
}

// Walks through setup one failing call at a time, without needing to know how many calls there
// are. If setup made 30 counted calls, runs 1 to 30 would each fail one and run 31 would find none
// left and end the loop. The same processor serves all runs, so each setup also depends on the
// shutdown after the previous failure having cleaned up.
TEST_F(VulkanCommandProcessorTest, AFailureAtAnyStepLogsItAndLeavesNothingBehind) {
  // Each run fails one more call; the last run has none left to fail.
  int failures = 0;
  for (int fail_at = 1;; ++fail_at) {
    g_calls = 0;
    g_fail_at = fail_at;
    log_.Clear();
    const bool ready = processor_->SetupContext();
    processor_->ShutdownContext();
    // The counter never reached the chosen number, so nothing failed in this run and setup must
    // have succeeded.
    if (g_calls < fail_at) {
      EXPECT_TRUE(ready);
      break;
    }
    if (ready) continue;  // the mapped gamma ramp buffer fell back to staging
    ++failures;
    bool logged = false;
    for (const testing::LogLine& line : log_.Lines()) {
      logged |= line.category == "gpu" && line.level == log::kError && line.message.starts_with("Failed to");
    }
    EXPECT_TRUE(logged) << "call " << fail_at;
    ASSERT_LT(fail_at, 200);
  }
  // Guards the test itself. If the processor bypassed the wrapped entries, g_calls would stay 0,
  // the first run would end the loop and no failure would have been tried.
  EXPECT_GT(failures, 20);
}

// Uses one processor for three setups, changing only the device's feature fields and requirement
// flags between them. A missing feature stops setup only while its requirement flag is set, and
// each refused setup is still followed by a shutdown.
TEST_F(VulkanCommandProcessorTest, MissingRequiredFeaturesNameTheirSettings) {
  device().geometryShader = false;
  device().require_geometry_shader = true;
  EXPECT_FALSE(processor_->SetupContext());
  EXPECT_TRUE(log_.Has("gpu", log::kError,
                       "Vulkan geometryShader is required for GPU emulation "
                       "(gpu.vulkan.require_geometry_shader=true), but unsupported by the selected device"));
  processor_->ShutdownContext();

  device().require_geometry_shader = false;
  device().fillModeNonSolid = false;
  device().require_fill_mode_non_solid = true;
  EXPECT_FALSE(processor_->SetupContext());
  EXPECT_TRUE(log_.Has("gpu", log::kError,
                       "Vulkan fillModeNonSolid is required for GPU emulation "
                       "(gpu.vulkan.require_fill_mode_non_solid=true), but unsupported by the selected device"));
  processor_->ShutdownContext();

  // Both features are still reported as missing here, but neither is required any more, so setup
  // succeeds and the lack of geometry shaders is only a warning.
  device().require_fill_mode_non_solid = false;
  EXPECT_TRUE(processor_->SetupContext());
  EXPECT_TRUE(log_.Has("gpu", log::kWarning,
                       "Vulkan geometryShader is not supported by the device. Primitive fallback "
                       "conversion/expansion paths will be used"));
  device().geometryShader = true;
  device().fillModeNonSolid = true;
  // These lines start like the debug messenger's; they are not its.
  log_.Clear();
}

TEST_F(VulkanCommandProcessorTest, AnUnsupportedDrawResolutionScaleIsReducedWithAWarning) {
  static GraphicsSettings graphics;  // outlives the driver's pointer to it
  // Only the horizontal scale is raised. The expected message shows it reduced from 8 to 7 while
  // the vertical scale stays at 1.
  graphics.resolution_scale_x = 8;
  XenosGraphicsDriverBase::SetGraphicsSettings(&graphics);
  app::DriverContext context(&GetSettingsRegistry());
  ASSERT_TRUE(driver_.Initialize(context));
  EXPECT_TRUE(processor_->SetupContext());
  EXPECT_TRUE(log_.Has("gpu", log::kWarning,
                       "The requested draw resolution scale is not supported by the emulator, reducing to 7x1"));
  // The scale the player chose is no fault: information, not a warning.
  EXPECT_TRUE(log_.Has("gpu", log::kInfo,
                       "Vulkan draw resolution scaling is experimental and may not affect all titles correctly"));
  EXPECT_FALSE(log_.Has("gpu", log::kWarning,
                        "Vulkan draw resolution scaling is experimental and may not affect all titles correctly"));
  processor_->ShutdownContext();
  // The line starts like the debug messenger's; it is not its.
  log_.Clear();
  // The settings pointer is shared by the driver class, not held by this test's driver alone, so
  // it is taken back before later tests run.
  XenosGraphicsDriverBase::SetGraphicsSettings(nullptr);
}

// The expected counts match 512 MiB divided by the range one binding may cover: 512 / 128 gives 4
// and 512 / 256 gives 2. A range larger than the whole still needs one binding. The last argument
// is built in 64 bits because 4 GiB does not fit in 32.
TEST(VulkanSharedMemoryBindingTest, CountFollowsTheStorageBufferRange) {
  EXPECT_EQ(VulkanCommandProcessor::SharedMemoryBindingCountFor(128u << 20), 4u);
  EXPECT_EQ(VulkanCommandProcessor::SharedMemoryBindingCountFor(256u << 20), 2u);
  EXPECT_EQ(VulkanCommandProcessor::SharedMemoryBindingCountFor(uint64_t{4} << 30), 1u);
}

// With polls reporting nothing finished, completion can advance only through blocking waits, which
// makes the frame limit visible. Each frame in the first loop is exactly one submission, so frame
// and submission numbers stay equal.
TEST_F(VulkanCommandProcessorTest, FramesStayAtMostThreeAheadAndRecycleTheirObjects) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  // The GPU seems never to finish unless waited for.
  g_polls_pending = true;
  for (uint64_t frame = 1; frame <= 7; ++frame) {
    ASSERT_TRUE(p.BeginSubmission(true)) << frame;
    EXPECT_EQ(p.GetCurrentFrame(), frame);
    EXPECT_LE(p.GetCompletedFrame(), frame - 1);
    // The lower bound on progress: when frame 4 opens, frame 1 must have completed, and when frame
    // 7 opens, frame 4 must have.
    EXPECT_GE(p.GetCompletedFrame() + 3, frame);
    if (frame <= 3) {
      EXPECT_EQ(p.GetCompletedSubmission(), 0u) << "the first three frames never wait";
    }
    EXPECT_LE(p.GetSubmissionsInFlight(), 3u);
    ASSERT_TRUE(p.EndSubmission(true));
    EXPECT_EQ(p.GetClosedFrameSubmission(frame), frame);
  }
  g_polls_pending = false;
  ASSERT_TRUE(p.AwaitAllSubmissionsCompletion());
  const size_t fences = p.GetFreeFenceCount();
  const size_t command_buffers = p.GetWritableCommandBufferCount();
  EXPECT_LE(fences, 4u) << "fences are reused, not made per submission";
  // Once everything has completed, four more rounds must leave both free counts as they were. A
  // larger count would mean new objects were made although finished ones were available, and a
  // smaller one that some were not returned.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(p.BeginSubmission(false));
    ASSERT_TRUE(p.EndSubmission(false));
    ASSERT_TRUE(p.AwaitAllSubmissionsCompletion());
  }
  EXPECT_EQ(p.GetFreeFenceCount(), fences);
  EXPECT_EQ(p.GetWritableCommandBufferCount(), command_buffers);

  // A swap with a frame open and no submission open still closes the frame.
  ASSERT_TRUE(p.BeginSubmission(true));
  // Submits the work but leaves the frame open, so the next call has a frame to close and nothing
  // to submit.
  ASSERT_TRUE(p.EndSubmission(false));
  EXPECT_TRUE(p.IsFrameOpen());
  // The current number already belongs to the next submission, so the one just sent is one lower.
  // Seven frames and four rounds came before, so this is submission 12, and closing the frame must
  // record that number without using up another.
  const uint64_t last = p.GetCurrentSubmission() - 1;
  ASSERT_TRUE(p.EndSubmission(true));
  EXPECT_FALSE(p.IsFrameOpen());
  EXPECT_EQ(p.GetClosedFrameSubmission(p.GetCurrentFrame() - 1), last);
}

TEST_F(VulkanCommandProcessorTest, ResourcesAndCacheClearsWaitForTheGPU) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  auto buffer = CreateBufferWithMemory(device(), 256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kDeviceLocal);
  ASSERT_TRUE(buffer);
  g_polls_pending = true;
  ASSERT_TRUE(p.BeginSubmission(true));
  // The buffer and its memory are handed over separately and count as two pending destructions.
  // From here on the processor destroys them, so the test must not.
  p.DestroyBufferWhenUnused(buffer->object);
  p.FreeMemoryWhenUnused(buffer->memory);
  ASSERT_TRUE(p.EndSubmission(false));
  // Waiting for submission 0 blocks on nothing and only gives the processor a chance to notice
  // finished work. The poll reports none, so both objects must survive.
  p.AwaitSubmission(0);
  EXPECT_EQ(p.GetPendingDestructionCount(), 2u) << "the submission is still in flight";

  // The wait for the clear fails: the clear waits for a later frame end.
  p.ClearCaches();
  // Ending the frame has to wait for the GPU before it can clear the caches, and that wait now
  // fails. The frame end itself still succeeds, while the request and both pending objects are
  // kept for another try.
  g_waits_fail = true;
  ASSERT_TRUE(p.EndSubmission(true));
  EXPECT_TRUE(p.IsCacheClearRequested());
  EXPECT_EQ(p.GetPendingDestructionCount(), 2u);
  EXPECT_TRUE(log_.Has("gpu", log::kError, "Failed to await submission completion Vulkan fences"));
  g_waits_fail = false;
  g_polls_pending = false;
  // Waits and polls work again, so the end of this frame carries out the kept request without a
  // second ClearCaches call.
  ASSERT_TRUE(p.BeginSubmission(true));
  ASSERT_TRUE(p.EndSubmission(true));
  EXPECT_FALSE(p.IsCacheClearRequested());
  EXPECT_EQ(p.GetPendingDestructionCount(), 0u);
  EXPECT_EQ(p.GetWritableCommandBufferCount(), 0u) << "the command pools went with the clear";
  log_.Clear();
}

TEST_F(VulkanCommandProcessorTest, ADeviceLossIsReportedOnceAndStopsSubmissions) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  ASSERT_TRUE(p.BeginSubmission(true));
  // Switched on only after the submission has opened, so the loss is first met by the submit
  // inside EndSubmission.
  g_device_lost = true;
  EXPECT_FALSE(p.EndSubmission(true));
  EXPECT_TRUE(p.IsDeviceLost());
  EXPECT_FALSE(p.BeginSubmission(true));
  EXPECT_FALSE(p.AwaitAllSubmissionsCompletion());
  // Three calls failed because of the loss, yet only one end was reported.
  EXPECT_EQ(ended_.size(), 1u);
  // From here on, waits and submissions reach the real device again.
  g_device_lost = false;
  log_.Clear();
}

TEST_F(VulkanCommandProcessorTest, SubmitFailuresOtherThanLossKeepTheFenceAndCommandBuffer) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  ASSERT_TRUE(p.BeginSubmission(false));
  g_submit_fails = true;
  // A refused submit must not use anything up. The submission stays open, and its fence and
  // command buffer go back to their free lists, so that the retry below can take the same ones.
  EXPECT_FALSE(p.EndSubmission(false));
  EXPECT_TRUE(p.IsSubmissionOpen());
  EXPECT_FALSE(p.IsDeviceLost());
  EXPECT_EQ(p.GetFreeFenceCount(), 1u);
  EXPECT_EQ(p.GetWritableCommandBufferCount(), 1u);
  g_submit_fails = false;
  ASSERT_TRUE(p.EndSubmission(false)) << "the next end retries";
  // The sum is checked because the GPU may or may not have finished by now: the fence is either in
  // flight or free again, but there must still be just one.
  EXPECT_EQ(p.GetFreeFenceCount() + p.GetSubmissionsInFlight(), 1u);
  log_.Clear();
}

TEST_F(VulkanCommandProcessorTest, SparseBindsGoFirstAndAFailureKeepsTheSubmissionOpen) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  ASSERT_TRUE(p.BeginSubmission(false));
  // A count of zero is ignored, so the null buffer and null bind array are never used.
  p.QueueSparseBufferBinds(VK_NULL_HANDLE, 0, nullptr, VK_PIPELINE_STAGE_TRANSFER_BIT);
  ASSERT_TRUE(p.EndSubmission(false)) << "no binds: nothing to send";
  ASSERT_TRUE(p.BeginSubmission(false));
  const VkSparseMemoryBind binds[2] = {};
  // The handle is made up. The switch set below refuses the sparse bind before the real entry
  // could see it.
  p.QueueSparseBufferBinds(reinterpret_cast<VkBuffer>(uint64_t{0x5B}), 2, binds, VK_PIPELINE_STAGE_TRANSFER_BIT);
  // Refused by the queue (or no sparse queue at all): logged, still open.
  g_sparse_fails = true;
  EXPECT_FALSE(p.EndSubmission(false));
  EXPECT_TRUE(p.IsSubmissionOpen());
  EXPECT_TRUE(log_.Has("gpu", log::kError, "Failed to submit Vulkan sparse binds"));
  g_sparse_fails = false;
  log_.Clear();
}

// Each float constant takes four registers and one bit in a map of four 64-bit words. Vertex
// constants start at 0x4000 and pixel constants at 0x4400. Register 0x4015 is 0x15 = 21 registers
// in, and 21 / 4 gives constant 5, hence bit 5 of the first word.
TEST_F(VulkanCommandProcessorTest, ConstantWritesInAFrameClearOnlyTheStagesThatReadThem) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& p = *processor_;
  constexpr uint8_t kAll = 0x1F;
  constexpr uint8_t kVertex = VulkanCommandProcessor::kConstantBufferFloatVertex;
  constexpr uint8_t kPixel = VulkanCommandProcessor::kConstantBufferFloatPixel;
  ASSERT_TRUE(p.BeginSubmission(true));
  // Needed before each case, because a write clears up-to-date bits and nothing but this call sets
  // them again.
  const auto reset = [&](uint64_t vertex_word0, uint64_t pixel_word0, uint64_t vertex_word3) {
    p.SetConstantBuffersUpToDate(kAll);
    p.float_constant_map_vertex() = {vertex_word0, 0, 0, vertex_word3};
    p.float_constant_map_pixel() = {pixel_word0, 0, 0, 0};
  };
  reset(1u << 5, 0, 0);
  p.WriteRegister(0x4015, 1);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll & ~kVertex);
  reset(1u << 4, 0, 0);
  p.WriteRegister(0x4015, 1);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll) << "constant 5 is not read";

  const std::vector<uint32_t> words(0x400, 0);
  // A run ending at 0x43FF tests only the vertex map.
  reset(0, ~uint64_t{0}, uint64_t{1} << 63);
  // Registers 0x43FC to 0x43FF are vertex constant 255, which is bit 63 of the fourth word. Every
  // pixel bit of the first word is set, so a range check that ran one register too far would clear
  // the pixel bit as well.
  p.WriteRegistersFromMem(0x43FC, words.data(), 4);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll & ~kVertex);
  // Pixel constant 0 starts at 0x4400; the partial words are masked.
  reset(~uint64_t{0} >> 1, 1, 0);
  // Eight registers cover vertex constant 255 and pixel constant 0. The vertex map has bits only
  // in its first word, so testing the wrong word would wrongly clear the vertex bit.
  p.WriteRegistersFromMem(0x43FC, words.data(), 8);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll & ~kPixel) << "vertex constant 255 is not read";
  reset(0, 2, 0);
  p.WriteRegistersFromMem(0x4400, words.data(), 4);
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), kAll) << "pixel constant 1 is not written";
  ASSERT_TRUE(p.EndSubmission(true));
}

// Register writes: the processor is never set up; the test's thread writes.
class VulkanRegisterWriteTest : public ::testing::Test {
 protected:
  VulkanXenosGraphicsDriver driver_;
  app::testing::FakePhysicalMemory memory_;
  app::testing::FakeWriteWatch watch_;
  app::testing::FakeGuestInterrupts interrupts_;
  // Declared last because it is built from the four objects above: members are constructed in
  // order and destroyed in reverse, so those objects outlive the processor.
  VulkanCommandProcessor p_{driver_, TitleInfo{}, memory_, watch_, interrupts_};
  static constexpr uint8_t kAll = 0x1F;
};

TEST_F(VulkanRegisterWriteTest, SingleWritesClearOnlyWhatTheBoundShadersRead) {
  p_.SetConstantBuffersUpToDate(kAll);
  p_.float_constant_map_vertex()[0] = 1u << 5;
  // No frame open: a used constant changes nothing.
  p_.WriteRegister(0x4015, 1);
  // Float constants differ here from the fetch and bool/loop constants below, whose bits are
  // cleared even with no frame open. The value itself still reaches the register file.
  EXPECT_EQ(p_.GetConstantBuffersUpToDate(), kAll);
  EXPECT_EQ(driver_.GetRegisterFile().Get(0x4015), 1u);

  p_.WriteRegister(0x48BF, 2);
  EXPECT_EQ(p_.GetConstantBuffersUpToDate(), kAll & ~VulkanCommandProcessor::kConstantBufferFetch);
  p_.SetConstantBuffersUpToDate(kAll);
  p_.WriteRegister(0x4908, 3);
  EXPECT_EQ(p_.GetConstantBuffersUpToDate(), kAll & ~VulkanCommandProcessor::kConstantBufferBoolLoop);
  p_.SetConstantBuffersUpToDate(kAll);
  p_.WriteRegister(0x48C0, 4);
  p_.WriteRegister(0x48FF, 4);
  EXPECT_EQ(p_.GetConstantBuffersUpToDate(), kAll) << "0x48C0-0x48FF only reach the register file";
  EXPECT_EQ(driver_.GetRegisterFile().Get(0x48FF), 4u);

  p_.OnGammaRamp256EntryTableValueWritten();
  p_.OnGammaRampPWLValueWritten();
  EXPECT_EQ(p_.GetGammaRamp256UploadSlot(), -1);
  EXPECT_EQ(p_.GetGammaRampPWLUploadSlot(), -1);
}

// Stores each value byte-swapped, as big-endian memory looks to a little-endian host: 0x1000 is
// kept as 0x00100000. A register filled from word i must therefore read back as first_value + i,
// which shows both the swap and the position.
std::vector<uint32_t> BigEndian(size_t count, uint32_t first_value) {
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = std::byteswap(first_value + uint32_t(i));
  return words;
}

TEST_F(VulkanRegisterWriteTest, RunsAreCopiedAndAHugeCountStopsAtTheRegisterFile) {
  const std::vector<uint32_t> words = BigEndian(xenos::kRegisterCount, 0x1000);
  p_.SetConstantBuffersUpToDate(kAll);
  // 0xC0 registers from 0x4800 end exactly at 0x48BF, so the whole run lies in the fetch
  // constants. The last register takes word 0xBF, which reads as 0x10BF.
  p_.WriteRegistersFromMem(0x4800, words.data(), 0xC0);
  EXPECT_EQ(driver_.GetRegisterFile().Get(0x4800), 0x1000u);
  EXPECT_EQ(driver_.GetRegisterFile().Get(0x48BF), 0x10BFu);
  EXPECT_EQ(p_.GetConstantBuffersUpToDate(), kAll & ~VulkanCommandProcessor::kConstantBufferFetch);

  // 16 registers from 0x47F8 cross into the fetch constants: one by one.
  p_.SetConstantBuffersUpToDate(kAll);
  // The first eight registers lie below 0x4800 and the other eight at or above it, so the fetch
  // bit must be cleared although the run starts outside that range. Register 0x4807 takes word 15,
  // or 0x100F.
  p_.WriteRegistersFromMem(0x47F8, words.data(), 16);
  EXPECT_EQ(driver_.GetRegisterFile().Get(0x4807), 0x100Fu);
  EXPECT_EQ(p_.GetConstantBuffersUpToDate(), kAll & ~VulkanCommandProcessor::kConstantBufferFetch);

  // A count that wraps in 32 bits: the run goes register by register and
  // ends at the register file.
  p_.WriteRegistersFromMem(0x4000, words.data(), 0xFFFFFFF0);
  EXPECT_EQ(driver_.GetRegisterFile().Get(0x4000), 0x1000u);
  // In 32 bits, 0x4000 + 0xFFFFFFF0 wraps to 0x3FF0, an end below the start. The last register
  // must hold the word at its own distance from 0x4000, so the run went all the way and stopped
  // there, still inside the source vector.
  EXPECT_EQ(driver_.GetRegisterFile().Get(xenos::kRegisterCount - 1), 0x1000u + xenos::kRegisterCount - 1 - 0x4000);
  EXPECT_EQ(p_.ReadRegisterValue(xenos::kRegisterCount), 0u) << "nothing past the register file";
}

}  // namespace
}  // namespace qel::gpu::vulkan

namespace qel::gpu::vulkan {
namespace {

TEST(VulkanPresentAspectTest, OnlyValidRatiosReplaceTheVideoModes) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t width, height;
  };
  // The accepted cases sit at the edges: 4095 passes and 4096 does not, and 4095:256 is just under
  // 16 to 1 while 17:1 and 1:17 are refused. Signs, spaces and trailing text are refused too.
  // 4294967296 is one more than 32 bits can hold and must not wrap into a small number.
  const Case cases[] = {
      {"16:9", true, 16, 9},     {"4095:256", true, 4095, 256}, {"1:16", true, 1, 16},
      {"1:17", false, 0, 0},     {"4096:9", false, 0, 0},       {"0:1", false, 0, 0},
      {"17:1", false, 0, 0},     {"16:", false, 0, 0},          {":9", false, 0, 0},
      {"16:9x", false, 0, 0},    {"+16:9", false, 0, 0},        {" 16:9", false, 0, 0},
      {"16", false, 0, 0},       {"", false, 0, 0},             {"4294967296:1", false, 0, 0},
      {"16:9:1", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts from 4:3, which no case contains, so a rejected text that still wrote to an output
    // would show up.
    uint32_t width = 4, height = 3;
    EXPECT_EQ(VulkanCommandProcessor::ParsePresentAspect(c.text, width, height), c.valid) << c.text;
    EXPECT_EQ(width, c.valid ? c.width : 4u) << c.text;
    EXPECT_EQ(height, c.valid ? c.height : 3u) << c.text;
  }
}

// Dropping the top three bits leaves 29: 0xE0001000 becomes 0x1000, the same place as the plain
// address. 0x1FFFFFF0 has none of those bits, so it stays as it is and falls outside the memory,
// which gives null and not a wrapped pointer.
TEST(VulkanGuestPhysicalTest, TheTopThreeAddressBitsAreDropped) {
  VulkanXenosGraphicsDriver driver;
  app::testing::FakePhysicalMemory memory;
  app::testing::FakeWriteWatch watch;
  app::testing::FakeGuestInterrupts interrupts;
  VulkanCommandProcessor processor(driver, TitleInfo{}, memory, watch, interrupts);
  EXPECT_EQ(processor.TranslateGuestPhysical(0xE0001000, 32), memory.data() + 0x1000);
  EXPECT_EQ(processor.TranslateGuestPhysical(0x00001000, 32), memory.data() + 0x1000);
  EXPECT_EQ(processor.TranslateGuestPhysical(0x1FFFFFF0, 32), nullptr) << "past the fake's 16 MiB";
}

}  // namespace
}  // namespace qel::gpu::vulkan

namespace qel::gpu::vulkan {
namespace {

using Command = RecordedCommandList::Command;
using testing::At;
using testing::Commands;
using testing::Recorded;

constexpr uint32_t kStencilRefMaskBack = 0x210C, kStencilRefMask = 0x210D;

// Gives each test a processor that is set up, with a submission open and no commands recorded, so
// command counts and positions can be checked from zero.
class VulkanRecordingStateTest : public VulkanCommandProcessorTest {
 protected:
  void SetUp() override {
    VulkanCommandProcessorTest::SetUp();
    // A fatal failure or skip in the base SetUp returns only from that function, so it has to be
    // checked here before processor_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_TRUE(processor_->BeginSubmission(false));
    // The first submission copies the built-in indices; the tests start from
    // an empty list.
    processor_->FlushBarriers(false);
    processor_->command_list().Clear();
  }
  void TearDown() override {
    // What the tests recorded names no real object: it is not submitted.
    if (processor_) processor_->command_list().Clear();
    // Ending the pass and flushing barriers can record further commands with made-up handles, so
    // the list is emptied again afterwards and before the base teardown. Each step tests the
    // pointer because setup may have stopped before there was a processor.
    if (processor_) processor_->EndRenderPass();
    if (processor_) processor_->FlushBarriers(true);
    if (processor_) processor_->command_list().Clear();
    VulkanCommandProcessorTest::TearDown();
  }
  xenos::RegisterFile& regs() { return driver_.GetRegisterFile(); }
};

TEST_F(VulkanRecordingStateTest, BarriersMergeSplitAndEndTheRenderPass) {
  VulkanCommandProcessor& p = *processor_;
  RecordedCommandList& list = p.command_list();
  const VkBuffer a = reinterpret_cast<VkBuffer>(uint64_t{0xA0});
  constexpr VkPipelineStageFlags kTransfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
  constexpr VkPipelineStageFlags kCompute = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  constexpr VkPipelineStageFlags kVertex = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
  constexpr VkAccessFlags kWrite = VK_ACCESS_TRANSFER_WRITE_BIT, kRead = VK_ACCESS_SHADER_READ_BIT;

  EXPECT_FALSE(p.QueueBufferBarrier(a, 0, 64, kTransfer, kTransfer, kWrite, kWrite)) << "nothing changes";
  // The final false turns off the shortcut that dropped the same barrier above, so one whose two
  // sides are equal is still recorded.
  EXPECT_TRUE(p.QueueBufferBarrier(a, 0, 64, kTransfer, kTransfer, kWrite, kWrite, VK_QUEUE_FAMILY_IGNORED,
                                   VK_QUEUE_FAMILY_IGNORED, false));
  EXPECT_TRUE(p.FlushBarriers(false));
  ASSERT_EQ(Commands(list).size(), 1u);
  list.Clear();

  // The same range twice merges; a different barrier over it goes later.
  EXPECT_TRUE(p.QueueBufferBarrier(a, 0, 64, kTransfer, kCompute, kWrite, kRead));
  EXPECT_TRUE(p.QueueBufferBarrier(a, 0, 64, kTransfer, kVertex, kWrite, kRead));
  // Overlaps the first range from byte 32 on and has different source stages, so it cannot be
  // merged. It must follow as a second command, because its source is the compute reads that the
  // first barrier lets begin.
  EXPECT_TRUE(p.QueueBufferBarrier(a, 32, VK_WHOLE_SIZE, kCompute, kTransfer, kRead, kWrite));
  EXPECT_TRUE(p.FlushBarriers(false));
  const auto commands = Commands(list);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].type, Command::kVkPipelineBarrier);
  EXPECT_EQ(At<uint32_t>(commands[0].payload, 0), kTransfer);
  // The two equal ranges became one barrier with both destination stages joined.
  EXPECT_EQ(At<uint32_t>(commands[0].payload, 4), kCompute | kVertex);
  EXPECT_EQ(At<uint32_t>(commands[0].payload, 16), 1u) << "one buffer barrier";
  EXPECT_EQ(At<uint32_t>(commands[1].payload, 0), kCompute);
  EXPECT_EQ(At<VkBufferMemoryBarrier>(commands[1].payload, 24).offset, 32u);
  list.Clear();

  // Nothing pending: an open render pass stays open unless forced.
  const VulkanCommandProcessor::Framebuffer framebuffer{reinterpret_cast<VkFramebuffer>(uint64_t{0xF0}), {64, 32}};
  const VkImageView view = reinterpret_cast<VkImageView>(uint64_t{0xB0});
  p.BeginSingleImageRendering(reinterpret_cast<VkRenderPass>(uint64_t{0xC0}), &framebuffer, view, false);
  p.BeginSingleImageRendering(reinterpret_cast<VkRenderPass>(uint64_t{0xC0}), &framebuffer, view, false);
  EXPECT_EQ(Commands(list).size(), 1u) << "the same target records nothing";
  EXPECT_FALSE(p.FlushBarriers(false));
  EXPECT_TRUE(p.IsRenderPassActive());
  // A pending image barrier ends it before it is recorded.
  const VkImage image = reinterpret_cast<VkImage>(uint64_t{0xD0});
  // The pass opened above is still active, so the expected order is begin, end, barrier.
  EXPECT_TRUE(p.QueueImageBarrier(image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}, kTransfer, kCompute, kWrite, kRead,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  EXPECT_TRUE(p.FlushBarriers(false));
  EXPECT_FALSE(p.IsRenderPassActive());
  const auto pass = Commands(list);
  ASSERT_EQ(pass.size(), 3u);
  const Command end = p.UsesDynamicRendering() ? Command::kVkEndRendering : Command::kVkEndRenderPass;
  EXPECT_EQ(pass[1].type, end);
  EXPECT_EQ(pass[2].type, Command::kVkPipelineBarrier);
  list.Clear();
  p.BeginSingleImageRendering(reinterpret_cast<VkRenderPass>(uint64_t{0xC0}), &framebuffer, view, false);
  // The result tells whether barriers were recorded, not whether the pass ended: it is false here
  // although the forced flush closes the pass.
  EXPECT_FALSE(p.FlushBarriers(true));
  EXPECT_FALSE(p.IsRenderPassActive());
  EXPECT_EQ(Commands(list).back().type, end);
  list.Clear();

  // The same external pipeline twice: one bind.
  const VkPipeline pipeline = reinterpret_cast<VkPipeline>(uint64_t{0xE0});
  // Graphics and compute bindings are remembered separately, so four calls leave two commands, one
  // for each bind point.
  p.BindExternalGraphicsPipeline(pipeline);
  p.BindExternalGraphicsPipeline(pipeline);
  p.BindExternalComputePipeline(pipeline);
  p.BindExternalComputePipeline(pipeline);
  EXPECT_EQ(Commands(list).size(), 2u);
}

TEST_F(VulkanRecordingStateTest, DynamicStateIsRecordedOnlyWhenItChanges) {
  VulkanCommandProcessor& p = *processor_;
  RecordedCommandList& list = p.command_list();
  draw_state::HostViewport viewport;
  viewport.z_min = 0.25f;
  viewport.z_max = 0.75f;
  constexpr uint32_t kStencil = 1, kBackFace = 1u << 7;
  // The two values differ only in the low byte, the stencil reference: 1 for the front and 2 for
  // the back. The next byte, 0x0F, is the compare mask. Equal masks can be set for both faces in
  // one command, while the references need one each.
  regs().Set(kStencilRefMask, 0x00FF0F01);
  regs().Set(kStencilRefMaskBack, 0x00FF0F02);
  p.ApplyDynamicRasterState(viewport, true, kStencil | kBackFace, 0xF);
  auto commands = Commands(list);
  // Viewport, scissor, depth bias, blend constants, and the stencil values:
  // equal compare and write masks for both faces, references per face.
  std::vector<Command> types;
  for (const Recorded& c : commands) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<Command>{Command::kVkSetViewport, Command::kVkSetScissor, Command::kVkSetDepthBias,
                                         Command::kVkSetBlendConstants, Command::kVkSetStencilCompareMask,
                                         Command::kVkSetStencilWriteMask, Command::kVkSetStencilReference,
                                         Command::kVkSetStencilReference}));
  const VkViewport recorded = At<VkViewport>(commands[0].payload, 8);
  EXPECT_EQ(recorded.x, -1.0f) << "a zero extent gives a 1x1 viewport outside the target";
  EXPECT_EQ(recorded.width, 1.0f);
  EXPECT_EQ(recorded.minDepth, 0.25f);
  EXPECT_EQ(At<uint32_t>(commands[4].payload, 0), uint32_t(VK_STENCIL_FACE_FRONT_AND_BACK));
  EXPECT_EQ(At<uint32_t>(commands[4].payload, 4), 0x0Fu);
  EXPECT_EQ(At<uint32_t>(commands[6].payload, 0), uint32_t(VK_STENCIL_FACE_FRONT_BIT));
  EXPECT_EQ(At<uint32_t>(commands[7].payload, 4), 2u);
  list.Clear();

  p.ApplyDynamicRasterState(viewport, true, kStencil | kBackFace, 0xF);
  EXPECT_TRUE(Commands(list).empty()) << "nothing changed";

  // Only the back reference changes: one command for the back face.
  regs().Set(kStencilRefMaskBack, 0x00FF0F03);
  // The masks are unchanged and the front reference is still 1, so neither the shared mask
  // commands nor the front face may be recorded again.
  p.ApplyDynamicRasterState(viewport, true, kStencil | kBackFace, 0xF);
  commands = Commands(list);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(At<uint32_t>(commands[0].payload, 0), uint32_t(VK_STENCIL_FACE_BACK_BIT));
  list.Clear();

  // An external pipeline that keeps nothing raises the flags it spoils.
  p.BindExternalGraphicsPipeline(reinterpret_cast<VkPipeline>(uint64_t{0xE0}));
  list.Clear();
  // The same values gave eight commands the first time. Without the viewport and the scissor, six
  // remain to be recorded again.
  p.ApplyDynamicRasterState(viewport, true, kStencil | kBackFace, 0xF);
  EXPECT_EQ(Commands(list).size(), 6u) << "depth bias, blend constants and the stencil values again";
}

}  // namespace
}  // namespace qel::gpu::vulkan

namespace qel::gpu::vulkan {
namespace {

TEST(VulkanScratchBufferTest, ReleasingAnAcquisitionRecordsTheLastUseOnce) {
  VulkanXenosGraphicsDriver driver;
  app::testing::FakePhysicalMemory memory;
  app::testing::FakeWriteWatch watch;
  app::testing::FakeGuestInterrupts interrupts;
  VulkanCommandProcessor p(driver, TitleInfo{}, memory, watch, interrupts);
  const VkBuffer buffer = reinterpret_cast<VkBuffer>(uint64_t{0x5C});
  {
    auto first = p.AcquireScratchBuffer(buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    EXPECT_TRUE(p.IsScratchBufferUsed());
    // The reference names the same object, so the next line is a move to itself. It must not
    // release the hold or clear the handle.
    auto& self = first;
    first = std::move(self);
    EXPECT_EQ(first.buffer(), buffer) << "assigning to itself changes nothing";
    VulkanCommandProcessor::ScratchBufferAcquisition second;
    // A move empties its source, so only one object at a time is responsible for the release.
    second = std::move(first);
    EXPECT_EQ(first.buffer(), VK_NULL_HANDLE);
    EXPECT_EQ(first.stage_mask(), 0u);
    EXPECT_TRUE(p.IsScratchBufferUsed()) << "the moved-from one released nothing";
    // The right side is evaluated first, so the new hold is taken while the old one still exists.
    // The assignment then releases the old one, which records the transfer stage as the last use.
    second = p.AcquireScratchBuffer(buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    // The old hold was released when the new one took its place.
    EXPECT_EQ(p.GetScratchBufferLastStageMask(), uint32_t(VK_PIPELINE_STAGE_TRANSFER_BIT));
  }
  // Both objects have gone out of scope. second released the compute hold, and first, destroyed
  // after it, was empty. Had first released as well, its zero masks would have replaced the values
  // checked below.
  EXPECT_FALSE(p.IsScratchBufferUsed());
  EXPECT_EQ(p.GetScratchBufferLastStageMask(), uint32_t(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT));
  EXPECT_EQ(p.GetScratchBufferLastAccessMask(), uint32_t(VK_ACCESS_SHADER_READ_BIT));
  // No submission was ever opened, so the use is recorded under the number of the first one to
  // come.
  EXPECT_EQ(p.GetScratchBufferLastUsageSubmission(), 1u);
}

}  // namespace
}  // namespace qel::gpu::vulkan

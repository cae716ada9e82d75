/*
 * Tests the Vulkan memory helpers, the upload buffer pool, the SPIR-V dump and the compute
 * pipeline helper. Memory type choice, flush ranges and the pool's failure paths run on a fake
 * device, whose memory types and buffer requirements each test sets and whose flushes and
 * allocations are counted. The tests at the end repeat the allocations on the fixture's real
 * device and build a pipeline there, destroying by hand the objects that the helpers return.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/fake_physical_devices.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_upload_buffer_pool.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

using testing::FakePhysicalDevice;
using testing::FakeVulkan;
using testing::LogCapture;

constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// A fake device with the given memory types.
struct FakeDevice : testing::FakeDeviceWorld {
  explicit FakeDevice(std::vector<VkMemoryPropertyFlags> types) {
    physical.memory.memoryTypeCount = static_cast<uint32_t>(types.size());
    // A type's index is its position in the list, which is what the bit masks and expected indices
    // in the tests refer to.
    for (size_t i = 0; i < types.size(); ++i) physical.memory.memoryTypes[i].propertyFlags = types[i];
    instance = fake.MakeInstance(kApiVersion1_3);
    device = VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings);
  }
  // Declared before the device so that it is destroyed after it.
  std::unique_ptr<VulkanApiInstance> instance;
  std::unique_ptr<VulkanLogicalDevice> device;
};

struct MemoryCase {
  const char* name;
  std::vector<VkMemoryPropertyFlags> types;
  // Bit i allows memory type i, as in VkMemoryRequirements::memoryTypeBits.
  uint32_t allowed;
  MemoryPurpose purpose;
  // UINT32_MAX means that no allowed type serves the purpose.
  uint32_t expected;
};

class VulkanMemoryTypeChoice : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(VulkanMemoryTypeChoice, ChoosesTheLowestSuitableType) {
  const MemoryCase& c = GetParam();
  FakeDevice fake(c.types);
  ASSERT_TRUE(fake.device);
  EXPECT_EQ(ChooseMemoryType(*fake.device, c.allowed, c.purpose), c.expected);
}

// Device-local is a preference: with only type 0 allowed, a type that is not local is still
// chosen. Host-visible is a requirement for upload, so the same kind of mask gives UINT32_MAX
// there. Upload passes over cached memory and readback looks for it, but both take the other kind
// when there is nothing else. The names become part of the test names, so they have to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, VulkanMemoryTypeChoice,
    ::testing::Values(
        MemoryCase{"DeviceLocal", {kVisible, kLocal, kLocal | kVisible}, 0b111, MemoryPurpose::kDeviceLocal, 1},
        MemoryCase{"DeviceLocalFallsBackToAny", {kVisible, kLocal}, 0b01, MemoryPurpose::kDeviceLocal, 0},
        MemoryCase{"UploadAvoidsCached", {kVisible | kCached, kVisible | kCoherent}, 0b11, MemoryPurpose::kUpload, 1},
        MemoryCase{"UploadOnlyCached", {kLocal, kVisible | kCached}, 0b11, MemoryPurpose::kUpload, 1},
        MemoryCase{"ReadbackPrefersCached", {kVisible, kVisible | kCached}, 0b11, MemoryPurpose::kReadback, 1},
        MemoryCase{"ReadbackFallsBack", {kLocal, kVisible}, 0b11, MemoryPurpose::kReadback, 1},
        MemoryCase{"NoHostVisible", {kLocal, kVisible}, 0b01, MemoryPurpose::kUpload, UINT32_MAX},
        MemoryCase{"UnknownPurpose", {kLocal, kVisible}, 0b11, static_cast<MemoryPurpose>(3), UINT32_MAX}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// Vulkan wants a flushed range to start on a multiple of the atom size, and to end on one or at
// the end of the allocation. For 10 bytes at 70 with an atom of 64, the start drops to 64 and the
// end, 80, would rise to 128 but stops at the allocation's 100, giving 36 bytes. For 200 bytes at
// 130, the range 128 to 384 gives 256.
TEST(VulkanMemory, FlushRange) {
  struct Case {
    VkDeviceSize offset, length, atom, allocation, expected_offset, expected_size;
  };
  for (const Case& c : {Case{70, 10, 64, 100, 64, 36}, Case{0, 1, 64, 4096, 0, 64}, Case{130, 200, 64, 4096, 128, 256},
                        Case{70, VK_WHOLE_SIZE, 64, 100, 64, VK_WHOLE_SIZE}}) {
    // The allocation size comes before the length here, unlike in Case.
    const VkMappedMemoryRange range = MappedRangeToFlush(VK_NULL_HANDLE, c.offset, c.allocation, c.length, c.atom);
    EXPECT_EQ(range.offset, c.expected_offset) << c.offset << "+" << c.length;
    EXPECT_EQ(range.size, c.expected_size) << c.offset << "+" << c.length;
  }
  // Coherent memory and empty ranges are not flushed.
  FakeDevice fake({kLocal, kVisible | kCoherent, kVisible});
  ASSERT_TRUE(fake.device);
  FlushMappedRange(*fake.device, VK_NULL_HANDLE, 1, 0, 100, 10);
  FlushMappedRange(*fake.device, VK_NULL_HANDLE, 2, 0, 100, 0);
  EXPECT_EQ(fake.fake.flush_calls, 0);
  // Type 2 is host-visible but not coherent, so this flush reaches the device, with the same
  // rounding as the first case above.
  FlushMappedRange(*fake.device, VK_NULL_HANDLE, 2, 70, 100, 10);
  EXPECT_EQ(fake.fake.flush_calls, 1);
  EXPECT_EQ(fake.fake.last_flush.offset, 64u);
  EXPECT_EQ(fake.fake.last_flush.size, 36u);
}

// A device whose buffers need more memory than asked: the pages grow to the
// allocation, which a buffer of that size fits in.
TEST(VulkanUploadPool, PagesGrowToTheAllocationSize) {
  FakeDevice fake({kLocal, kVisible | kCached});
  ASSERT_TRUE(fake.device);
  // Reports at least 4096 bytes for any buffer, so the pool's 1024-byte page needs an allocation
  // four times its size.
  fake.fake.buffer_requirement = [](VkDeviceSize size) { return std::max<VkDeviceSize>(size, 4096); };
  VulkanUploadBufferPool pool(*fake.device, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 1000);
  EXPECT_EQ(pool.GetPageSize(), 1024u);  // rounded up to the atom size
  auto first = pool.RequestMapped(1, 100, 4);
  ASSERT_TRUE(first);
  EXPECT_EQ(pool.GetPageSize(), 4096u);
  EXPECT_EQ(pool.allocation_size(), 4096u);
  EXPECT_EQ(pool.memory_type(), 1);  // only host-cached memory is host-visible
  std::memset(first->data, 0x5A, 100);
  EXPECT_EQ(fake.fake.mapped_memory[0], 0x5A);
  // 3000 bytes would not have fitted in the 1024-byte page asked for at first. Landing in the same
  // buffer at offset 100 shows that the buffer itself grew, not only the memory behind it.
  auto second = pool.RequestMapped(1, 3000, 4);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->buffer, first->buffer);
  EXPECT_EQ(second->offset, 100u);
  pool.FlushWrites();
  EXPECT_EQ(fake.fake.flush_calls, 1);
  EXPECT_EQ(fake.fake.last_flush.offset, 64u * 0);
  // Both requests are flushed as one range: 100 + 3000 = 3100 bytes, rounded up to 49 atoms of 64.
  EXPECT_EQ(fake.fake.last_flush.size, 3136u);
}

TEST(VulkanUploadPool, NoHostVisibleMemoryIsNeverRetried) {
  FakeDevice fake({kLocal, kVisible});
  ASSERT_TRUE(fake.device);
  // Buffers may use only type 0, which is device-local, although the device does have a
  // host-visible type.
  fake.fake.buffer_memory_types = 0b01;
  VulkanUploadBufferPool pool(*fake.device, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 256);
  EXPECT_FALSE(pool.RequestMapped(1, 16, 4));
  EXPECT_TRUE(fake.log.Has("ui", log::kError,
                           "No host-visible memory types can store a Vulkan upload buffer with 256 bytes"));
  // -2 records that the search for a memory type failed for good, so later requests give up early.
  EXPECT_EQ(pool.memory_type(), -2);
  // The second request must fail without adding another allocation.
  const size_t buffers = fake.fake.allocations.size();
  EXPECT_FALSE(pool.RequestMapped(1, 16, 4));
  EXPECT_EQ(fake.fake.allocations.size(), buffers);
}

TEST(VulkanSpirvDump, WritesWordsAndReportsFailures) {
  LogCapture log;
  const std::filesystem::path directory = std::filesystem::temp_directory_path() / "corvale_spirv_dump_test";
  // Clears what an interrupted run may have left, so that the file read back is the one written
  // here.
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const uint32_t words[] = {0x07230203, 0x00010000, 42};
  DumpSpirvBinary(directory, "transfer_0", words);
  std::ifstream in(directory / "transfer_0.vulkan.bin", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Has to stop the test on a mismatch, because the memcmp below reads sizeof(words) bytes from
  // the vector.
  ASSERT_EQ(bytes.size(), sizeof(words));
  EXPECT_EQ(std::memcmp(bytes.data(), words, sizeof(words)), 0);
  // The dump does not create the directory, so this write fails, and the failure shows only as a
  // warning in the log.
  DumpSpirvBinary(directory / "missing", "x", words);
  const std::vector<testing::LogLine> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().category, "gpu");
  EXPECT_EQ(lines.back().level, log::kWarning);
  EXPECT_TRUE(lines.back().message.starts_with("write failed: ")) << lines.back().message;
  std::filesystem::remove_all(directory);
}

class VulkanMemoryLavapipe : public testing::LavapipeTest {};

TEST_F(VulkanMemoryLavapipe, BuffersImagesAndUploads) {
  // Purpose 3 is refused and the buffer is destroyed (the validation layer
  // reports a leaked object at device destruction).
  EXPECT_FALSE(CreateBufferWithMemory(*device_, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, static_cast<MemoryPurpose>(3)));
  auto buffer = CreateBufferWithMemory(*device_, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kReadback);
  ASSERT_TRUE(buffer);
  // The driver may ask for more memory than the buffer's size, so only the lower bound is checked.
  EXPECT_GE(buffer->allocation_size, 256u);
  EXPECT_TRUE(device_->memory_types_host_visible & (1u << buffer->memory_type));
  // The helper hands over both the buffer and its memory, and the caller has to release each of
  // them.
  device_->functions.vkDestroyBuffer(device_->device, buffer->object, nullptr);
  device_->functions.vkFreeMemory(device_->device, buffer->memory, nullptr);

  auto image_info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
  image_info.extent = {64, 64, 1};
  image_info.mipLevels = image_info.arrayLayers = 1;
  image_info.samples = VK_SAMPLE_COUNT_1_BIT;
  image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
  image_info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  auto image = CreateImageWithMemory(*device_, image_info, MemoryPurpose::kDeviceLocal);
  ASSERT_TRUE(image);
  device_->functions.vkDestroyImage(device_->device, image->object, nullptr);
  device_->functions.vkFreeMemory(device_->device, image->memory, nullptr);

  VulkanUploadBufferPool pool(*device_, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 4096);
  auto first = pool.RequestMapped(1, 3000, 16);
  ASSERT_TRUE(first);
  std::memset(first->data, 1, 3000);
  // A partial request takes what is left of the page instead of moving to a new one. The first
  // 3000 bytes are aligned up to 3008, which leaves 1088 of the 3000 asked for.
  auto partial = pool.RequestPartialMapped(1, 3000, 16);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->buffer, first->buffer);
  EXPECT_EQ(partial->size, 4096u - 3008u);
  pool.FlushWrites();
  // A request for a whole page cannot share the one already filled, so it has to come from another
  // buffer.
  auto next = pool.RequestMapped(2, 4096, 16);
  ASSERT_TRUE(next);
  EXPECT_NE(next->buffer, first->buffer);
}

// An empty compute shader: OpCapability Shader, a logical GLSL450 memory
// model, "main" with a local size of 1x1x1 that only returns.
constexpr uint32_t kEmptyComputeShader[] = {
    0x07230203, 0x00010000, 0, 5, 0,                                // header, bound 5
    0x00020011, 1,                                                  // OpCapability Shader
    0x0003000E, 0, 1,                                               // OpMemoryModel Logical GLSL450
    0x0005000F, 5, 3, 0x6E69616D, 0,                                // OpEntryPoint GLCompute %3 "main"
    0x00060010, 3, 17, 1, 1, 1,                                     // OpExecutionMode %3 LocalSize 1 1 1
    0x00020013, 1,                                                  // %1 = OpTypeVoid
    0x00030021, 2, 1,                                               // %2 = OpTypeFunction %1
    0x00050036, 1, 3, 0, 2,                                         // %3 = OpFunction %1 None %2
    0x000200F8, 4,                                                  // %4 = OpLabel
    0x000100FD,                                                     // OpReturn
    0x00010038,                                                     // OpFunctionEnd
};

TEST_F(VulkanMemoryLavapipe, ComputePipelineFromSpirv) {
  // The temporary module is destroyed (a leak would be reported when the
  // device is destroyed).
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  VkPipelineLayout layout = VK_NULL_HANDLE;
  ASSERT_EQ(device_->functions.vkCreatePipelineLayout(device_->device, &layout_info, nullptr, &layout), VK_SUCCESS);
  // The size is given in bytes, not in SPIR-V words.
  const VkPipeline pipeline =
      MakeComputePipelineFromSpirv(*device_, layout, kEmptyComputeShader, sizeof(kEmptyComputeShader));
  // The test goes on after a failure so that the layout is still destroyed; vkDestroyPipeline
  // accepts a null handle.
  EXPECT_NE(pipeline, VK_NULL_HANDLE);
  device_->functions.vkDestroyPipeline(device_->device, pipeline, nullptr);
  device_->functions.vkDestroyPipelineLayout(device_->device, layout, nullptr);
}

}  // namespace
}  // namespace qel::gpu::vulkan

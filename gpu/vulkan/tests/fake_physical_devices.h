#pragma once

// Fake physical devices behind a fake instance function table, for the
// device choice and capability rules that lavapipe cannot vary. A fake's
// VkPhysicalDevice handle is its address.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_instance.h"

namespace qel::gpu::vulkan::testing {

struct FakePhysicalDevice {
  // A 1.3 device with every required feature, one graphics and compute
  // family, device-local memory type 0 and host-visible coherent type 1.
  explicit FakePhysicalDevice(std::string name);

  VkPhysicalDevice handle() { return reinterpret_cast<VkPhysicalDevice>(this); }

  VkPhysicalDeviceProperties properties = {};
  VkPhysicalDeviceFeatures features = {};
  VkPhysicalDeviceVulkan12Features vulkan12 = {};
  VkPhysicalDeviceVulkan13Features vulkan13 = {};
  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering = {};
  std::vector<std::string> extensions;
  std::vector<VkQueueFamilyProperties> families;
  VkPhysicalDeviceMemoryProperties memory = {};
  VkResult extension_count_result = VK_SUCCESS;
  VkResult extension_list_result = VK_SUCCESS;
  VkResult create_result = VK_SUCCESS;
  bool xlib_presentation = false;

  // What the last vkCreateDevice on it asked for.
  struct Created {
    VkPhysicalDeviceFeatures features = {};
    std::vector<std::string> extensions;
    std::vector<std::pair<uint32_t, uint32_t>> queues;  // family, count
    std::vector<VkStructureType> chain;
    bool dynamic_rendering = false;
  } created;
};

// The fake world one test runs against (one at a time).
class FakeVulkan {
 public:
  FakeVulkan();
  ~FakeVulkan();

  FakePhysicalDevice& AddDevice(std::string name);
  std::unique_ptr<VulkanApiInstance> MakeInstance(uint32_t api_version, VulkanApiInstance::Extensions extensions = {});

  std::vector<std::unique_ptr<FakePhysicalDevice>> devices;
  // The physical devices vkCreateDevice was called on, in order.
  std::vector<std::string> create_order;
  // The names asked of vkGetDeviceProcAddr.
  std::vector<std::string> device_functions_fetched;
  // The buffer memory requirement for a buffer of a size; device-level fakes.
  VkDeviceSize (*buffer_requirement)(VkDeviceSize size) = nullptr;
  uint32_t buffer_memory_types = ~0u;
  int flush_calls = 0;
  VkMappedMemoryRange last_flush = {};
  std::vector<VkDeviceSize> allocations;
  std::vector<uint8_t> mapped_memory;
};

// One fake physical device, "Fake GPU", with the log captured.
struct FakeDeviceWorld {
  LogCapture log;
  FakeVulkan fake;
  VulkanSettings settings;
  FakePhysicalDevice& physical = fake.AddDevice("Fake GPU");
};

template <class Base = ::testing::Test>
class FakeDeviceTest : public Base, protected FakeDeviceWorld {};

}  // namespace qel::gpu::vulkan::testing

/*
 * Implements a small Vulkan driver in plain functions, so that tests can decide what each physical
 * device reports. MakeInstance puts these functions into an instance table, and GetDeviceProcAddr
 * hands out the device-level ones by name. Calls about a physical device find their data through
 * the handle, while the buffer and memory calls share the state of the one FakeVulkan that g_fake
 * points to. Requests are recorded on the way through, so a test sets up devices, runs the code
 * and then reads what was asked for.
 */
#include "gpu/vulkan/tests/fake_physical_devices.h"

#include <cstring>

namespace qel::gpu::vulkan::testing {
namespace {

// Vulkan entry points take no user data, so the current FakeVulkan is reached through this global.
// It is set from the constructor to the destructor, and functions that read it may be called only
// in between.
FakeVulkan* g_fake = nullptr;

// Reverses handle(). This works because each device is allocated on its own and keeps its address
// while FakeVulkan lives.
FakePhysicalDevice& Fake(VkPhysicalDevice handle) { return *reinterpret_cast<FakePhysicalDevice*>(handle); }

// Follows Vulkan's two-call pattern: a null out asks for the number, and a second call fills an
// array. The copy stops at the smaller of the caller's count and the number of devices.
VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t* count, VkPhysicalDevice* out) {
  if (!out) {
    *count = static_cast<uint32_t>(g_fake->devices.size());
    return VK_SUCCESS;
  }
  for (uint32_t i = 0; i < *count && i < g_fake->devices.size(); ++i) out[i] = g_fake->devices[i]->handle();
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL GetProperties(VkPhysicalDevice device, VkPhysicalDeviceProperties* out) {
  *out = Fake(device).properties;
}

VKAPI_ATTR void VKAPI_CALL GetFeatures(VkPhysicalDevice device, VkPhysicalDeviceFeatures* out) {
  *out = Fake(device).features;
}

// Fills the core properties only; structures chained through pNext keep what the caller put in
// them.
VKAPI_ATTR void VKAPI_CALL GetProperties2(VkPhysicalDevice device, VkPhysicalDeviceProperties2* out) {
  out->properties = Fake(device).properties;
}

// Answers the feature structures that the caller chained. Types without a case are passed over and
// stay unchanged.
VKAPI_ATTR void VKAPI_CALL GetFeatures2(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* out) {
  FakePhysicalDevice& fake = Fake(device);
  out->features = fake.features;
  for (auto* s = static_cast<VkBaseOutStructure*>(out->pNext); s; s = s->pNext) {
    // The assignments below copy whole structures, including the fake's own pNext, which is null
    // by default. The caller's link is saved here and put back after the switch; otherwise the
    // walk would end at the first structure it filled.
    VkBaseOutStructure* next = s->pNext;
    switch (s->sType) {
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES:
        *reinterpret_cast<VkPhysicalDeviceVulkan12Features*>(s) = fake.vulkan12;
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES:
        *reinterpret_cast<VkPhysicalDeviceVulkan13Features*>(s) = fake.vulkan13;
        break;
      case VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES:
        *reinterpret_cast<VkPhysicalDeviceDynamicRenderingFeatures*>(s) = fake.dynamic_rendering;
        break;
      default:
        break;
    }
    s->pNext = next;
  }
}

VKAPI_ATTR void VKAPI_CALL GetQueueFamilies(VkPhysicalDevice device, uint32_t* count, VkQueueFamilyProperties* out) {
  FakePhysicalDevice& fake = Fake(device);
  if (!out) {
    *count = static_cast<uint32_t>(fake.families.size());
    return;
  }
  for (uint32_t i = 0; i < *count && i < fake.families.size(); ++i) out[i] = fake.families[i];
}

VKAPI_ATTR void VKAPI_CALL GetMemoryProperties(VkPhysicalDevice device, VkPhysicalDeviceMemoryProperties* out) {
  *out = Fake(device).memory;
}

// The count query and the list query return separate results, so a test can let the first succeed
// and the second fail. The outputs are written in both cases, whatever the result is.
VKAPI_ATTR VkResult VKAPI_CALL EnumerateExtensions(VkPhysicalDevice device, const char*, uint32_t* count,
                                                   VkExtensionProperties* out) {
  FakePhysicalDevice& fake = Fake(device);
  if (!out) {
    *count = static_cast<uint32_t>(fake.extensions.size());
    return fake.extension_count_result;
  }
  for (uint32_t i = 0; i < *count && i < fake.extensions.size(); ++i) {
    std::strncpy(out[i].extensionName, fake.extensions[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
  }
  return fake.extension_list_result;
}

// One answer for the whole device: the queue family, display and visual are ignored.
VKAPI_ATTR VkBool32 VKAPI_CALL XlibPresentationSupport(VkPhysicalDevice device, uint32_t, void*, unsigned long) {
  return Fake(device).xlib_presentation;
}

// Records the request before it looks at create_result, so a refused creation still shows up in
// create_order and created.
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice device, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks*, VkDevice* out) {
  FakePhysicalDevice& fake = Fake(device);
  g_fake->create_order.push_back(fake.properties.deviceName);
  // Starts afresh, so nothing from an earlier creation on the same device is mixed into this one.
  fake.created = {};
  // The pointer is optional in Vulkan. When it is null, the recorded features stay all off.
  if (info->pEnabledFeatures) fake.created.features = *info->pEnabledFeatures;
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) fake.created.extensions.push_back(info->ppEnabledExtensionNames[i]);
  for (uint32_t i = 0; i < info->queueCreateInfoCount; ++i) {
    fake.created.queues.push_back({info->pQueueCreateInfos[i].queueFamilyIndex, info->pQueueCreateInfos[i].queueCount});
  }
  // Keeps the type of each chained structure in order, and reads a value from the dynamic
  // rendering one alone.
  for (auto* s = static_cast<const VkBaseInStructure*>(info->pNext); s; s = s->pNext) {
    fake.created.chain.push_back(s->sType);
    if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES) {
      fake.created.dynamic_rendering = reinterpret_cast<const VkPhysicalDeviceDynamicRenderingFeatures*>(s)->dynamicRendering;
    }
  }
  // On failure the caller's handle is not written.
  if (fake.create_result != VK_SUCCESS) return fake.create_result;
  *out = reinterpret_cast<VkDevice>(device);
  return VK_SUCCESS;
}

// Nothing to free: the VkDevice is the address of the fake physical device, which FakeVulkan owns.
VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice, const VkAllocationCallbacks*) {}

// Stands in for device functions that have no fake of their own, so that looking them up gives a
// non-null pointer.
void VKAPI_CALL Noop() {}

// The handle encodes the family, so a test can tell from it which one was used: family 1 gives
// 0x1001. The queue index plays no part.
VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice, uint32_t family, uint32_t, VkQueue* out) {
  *out = reinterpret_cast<VkQueue>(static_cast<uintptr_t>(0x1000 + family));
}

// Shared by buffers and memory, so the two never get the same number: a first buffer gets 0x10000
// and the memory after it 0x10001. It keeps counting from one FakeVulkan to the next.
uint64_t g_next_handle = 0x10000;

VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo* info, const VkAllocationCallbacks*,
                                            VkBuffer* out) {
  // The handle remembers the size for the requirement query.
  (void)info;
  *out = reinterpret_cast<VkBuffer>(g_next_handle++);
  // The size is kept at the end of allocations, not in the handle. GetBufferRequirements reads it
  // from there.
  g_fake->allocations.push_back(0);
  g_fake->allocations.back() = info->size;
  return VK_SUCCESS;
}

// Ignores the buffer handle and answers for the buffer created last, so the query has to come
// before the next vkCreateBuffer. Without a buffer_requirement hook, the required size equals the
// buffer's size.
VKAPI_ATTR void VKAPI_CALL GetBufferRequirements(VkDevice, VkBuffer, VkMemoryRequirements* out) {
  const VkDeviceSize size = g_fake->allocations.back();
  out->size = g_fake->buffer_requirement ? g_fake->buffer_requirement(size) : size;
  out->alignment = 16;
  out->memoryTypeBits = g_fake->buffer_memory_types;
}

// There is one block of backing memory. A new allocation replaces it with zeros and may move it,
// so a pointer mapped earlier must no longer be used. The requested memory type is not looked at.
VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*,
                                              VkDeviceMemory* out) {
  g_fake->mapped_memory.assign(info->allocationSize, 0);
  *out = reinterpret_cast<VkDeviceMemory>(g_next_handle++);
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL BindBufferMemory(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }

// Returns the start of the block whatever offset is asked for.
VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize, VkMemoryMapFlags,
                                         void** out) {
  *out = g_fake->mapped_memory.data();
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL FlushRanges(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges) {
  // Adds the number of ranges, not of calls: one call with two ranges adds 2.
  g_fake->flush_calls += static_cast<int>(count);
  // Only the first range is kept. Reading it needs a count of at least 1, which Vulkan demands of
  // the caller.
  g_fake->last_flush = ranges[0];
  return VK_SUCCESS;
}

// Notes each name before looking it up, so device_functions_fetched also lists those that end in
// Noop.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char* name) {
  g_fake->device_functions_fetched.push_back(name);
  const std::string_view n = name;
  if (n == "vkGetDeviceQueue") return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceQueue);
  if (n == "vkCreateBuffer") return reinterpret_cast<PFN_vkVoidFunction>(CreateBuffer);
  if (n == "vkGetBufferMemoryRequirements") return reinterpret_cast<PFN_vkVoidFunction>(GetBufferRequirements);
  if (n == "vkAllocateMemory") return reinterpret_cast<PFN_vkVoidFunction>(AllocateMemory);
  if (n == "vkBindBufferMemory") return reinterpret_cast<PFN_vkVoidFunction>(BindBufferMemory);
  if (n == "vkMapMemory") return reinterpret_cast<PFN_vkVoidFunction>(MapMemory);
  if (n == "vkFlushMappedMemoryRanges") return reinterpret_cast<PFN_vkVoidFunction>(FlushRanges);
  return Noop;
}

}  // namespace

FakePhysicalDevice::FakePhysicalDevice(std::string name) {
  properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 204);
  properties.vendorID = 0x10de;
  properties.deviceID = 0x1234;
  // Stops one byte short of the array. The properties start out zeroed, so even a name that is cut
  // off stays terminated.
  std::strncpy(properties.deviceName, name.c_str(), VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
  // Vulkan requires flushed ranges of non-coherent memory to be aligned to this size.
  properties.limits.nonCoherentAtomSize = 64;
  features.independentBlend = features.fragmentStoresAndAtomics = features.vertexPipelineStoresAndAtomics = VK_TRUE;
  features.geometryShader = features.fillModeNonSolid = VK_TRUE;
  // The sType values matter because GetFeatures2 copies the whole structure over the caller's,
  // type included.
  vulkan12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  vulkan12.scalarBlockLayout = VK_TRUE;
  vulkan13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  // Only the type is set; the feature itself stays off until a test turns it on.
  dynamic_rendering.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
  // A single queue, no timestamp bits and a transfer granularity of one texel.
  families.push_back({VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1, 0, {1, 1, 1}});
  memory.memoryTypeCount = 2;
  memory.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  memory.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
}

FakeVulkan::FakeVulkan() { g_fake = this; }
FakeVulkan::~FakeVulkan() { g_fake = nullptr; }

// The reference stays valid when more devices are added, because the vector holds pointers and its
// growth does not move the devices.
FakePhysicalDevice& FakeVulkan::AddDevice(std::string name) {
  devices.push_back(std::make_unique<FakePhysicalDevice>(std::move(name)));
  return *devices.back();
}

// The api_version given here is the instance's. It is separate from the apiVersion of each device,
// which starts at 1.3.204.
std::unique_ptr<VulkanApiInstance> FakeVulkan::MakeInstance(uint32_t api_version,
                                                            VulkanApiInstance::Extensions extensions) {
  InstanceFunctions f;
  f.vkCreateDevice = CreateDevice;
  f.vkDestroyDevice = DestroyDevice;
  f.vkEnumerateDeviceExtensionProperties = EnumerateExtensions;
  f.vkEnumeratePhysicalDevices = EnumeratePhysicalDevices;
  f.vkGetDeviceProcAddr = GetDeviceProcAddr;
  f.vkGetPhysicalDeviceFeatures = GetFeatures;
  f.vkGetPhysicalDeviceMemoryProperties = GetMemoryProperties;
  f.vkGetPhysicalDeviceProperties = GetProperties;
  f.vkGetPhysicalDeviceQueueFamilyProperties = GetQueueFamilies;
  f.vkGetPhysicalDeviceFeatures2 = GetFeatures2;
  f.vkGetPhysicalDeviceProperties2 = GetProperties2;
  // Filled in only with the extension, as a real loader would offer the function.
  if (extensions.khr_xlib_surface) f.vkGetPhysicalDeviceXlibPresentationSupportKHR = XlibPresentationSupport;
  return VulkanApiInstance::CreateOverFunctions(f, api_version, extensions);
}

}  // namespace qel::gpu::vulkan::testing

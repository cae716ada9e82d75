#pragma once

// The Vulkan declarations the back end is written against. Nothing links the
// Vulkan loader: every entry point is fetched at run time into the function
// tables of the instance and the logical device.

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>
// VK_KHR_portability_subset is declared with the provisional extensions.
#include <vulkan/vulkan_beta.h>

#include <cstdint>
#include <string>

namespace qel::gpu::vulkan {

// The window-system entry points whose headers would drag in the window
// systems' own headers; their handles are passed as opaque pointers here.
using PFN_GetWin32PresentationSupport = VkBool32(VKAPI_PTR*)(VkPhysicalDevice, uint32_t);
using PFN_GetXlibPresentationSupport = VkBool32(VKAPI_PTR*)(VkPhysicalDevice, uint32_t, void* display,
                                                            unsigned long visual_id);
using PFN_GetXcbPresentationSupport = VkBool32(VKAPI_PTR*)(VkPhysicalDevice, uint32_t, void* connection,
                                                           uint32_t visual_id);

constexpr uint32_t kApiVersion1_1 = VK_MAKE_API_VERSION(0, 1, 1, 0);
constexpr uint32_t kApiVersion1_2 = VK_MAKE_API_VERSION(0, 1, 2, 0);
constexpr uint32_t kApiVersion1_3 = VK_MAKE_API_VERSION(0, 1, 3, 0);

// A zeroed Vulkan structure of the given type.
template <class T>
T MakeStruct(VkStructureType type) {
  T structure = {};
  structure.sType = type;
  return structure;
}

// Enumerant names as log lines write them: the enumerant without its prefix,
// each word capitalised, a vendor suffix kept in capitals ("ErrorOutOfDateKHR");
// a value without a name as "invalid ( <hex> )".
std::string ResultName(VkResult result);
std::string DriverIdName(uint32_t driver_id);
std::string FilterName(VkFilter filter);
std::string AddressModeName(VkSamplerAddressMode mode);
std::string ObjectTypeName(VkObjectType type);
// The counts of the set bits between braces, "{ 1 | 4 }", or "{}".
std::string SampleCountsName(VkSampleCountFlags counts);
// "invalid ( <hex> )".
std::string InvalidEnumerantName(uint64_t value);

}  // namespace qel::gpu::vulkan

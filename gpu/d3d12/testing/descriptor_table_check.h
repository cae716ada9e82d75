#pragma once

// Whether this system's Direct3D 12 reads what descriptor tables hold, for
// the tests whose shaders read or write through them (textures, resolves,
// memory exports, the EDRAM views). Wine's Direct3D 12 refuses every table on
// a Vulkan device without VK_EXT_descriptor_indexing (as Debian 12's
// lavapipe is): shaders read zeros through them and write nothing.

#include <optional>
#include <string>

namespace qel::gpu::d3d12::testing {

// Why the device reads nothing through a descriptor table, or nothing when
// it reads them: a compute dispatch on its own device copies eight words
// from a typed buffer in a table into a root view, read back. Tried once per
// process. Where no device can be made, nothing either: the test then fails
// on its own device. A test that needs tables begins with
//   if (const auto why = WhyNoDescriptorTables()) GTEST_SKIP() << *why;
std::optional<std::string> WhyNoDescriptorTables();

}  // namespace qel::gpu::d3d12::testing

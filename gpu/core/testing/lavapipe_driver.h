#pragma once

// The Vulkan device of GPU tests is lavapipe, chosen explicitly through the
// loader's driver list (the Vulkan back end's tests and the Direct3D 12
// tests on vkd3d both run on it).

namespace qel::gpu::testing {

// Points the Vulkan loader at lavapipe's ICD only; false when it is not
// installed.
bool SelectLavapipe();

}  // namespace qel::gpu::testing

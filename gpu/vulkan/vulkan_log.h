#pragma once

#include "gpu/core/gpu_log.h"
#include "runtime/base/log.h"

namespace qel::gpu::vulkan {

// The instance, provider, presenter, overlays and upload pools; Xenos
// emulation and Vulkan debug messages go to the core's "gpu" category.
extern log::LogCategory g_ui_log;

}  // namespace qel::gpu::vulkan

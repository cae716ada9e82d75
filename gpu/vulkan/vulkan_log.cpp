/*
 * Defines the log category that the header declares as extern.
 */
#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

log::LogCategory g_ui_log("ui", "Host graphics instance, device choice, presentation, overlays and upload pools");

}  // namespace qel::gpu::vulkan

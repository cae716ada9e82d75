/*
 * Declares one typed, public member per Vulkan option, all owned by the section object that
 * contains them; defaults, ranges and apply timings are set in the constructor.
 */
#pragma once

// The Vulkan back end's settings section "gpu.vulkan".

#include <cstdint>
#include <string>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace qel::gpu::vulkan {

class VulkanSettings : public SettingOwner {
 public:
  VulkanSettings();
  ~VulkanSettings() override;

  // Signed, because -1 is a legal value that leaves the choice of device to the program.
  Setting<int32_t> device;
  Setting<bool> readback_resolve;
  Setting<bool> readback_memexport;
  Setting<bool> async_skip_incomplete_frames;
  Setting<bool> submit_on_primary_buffer_end;
  Setting<bool> dynamic_rendering;
  // Signed for the same reason as device: -1 requests an automatic count.
  Setting<int32_t> pipeline_creation_threads;
  Setting<bool> tessellation_wireframe;
  Setting<bool> force_expand_point_sprites_in_vs;
  Setting<bool> force_expand_rectangle_lists_in_vs;
  Setting<bool> force_convert_quad_lists_to_triangle_lists;
  // Limited to the list of accepted strings passed by the constructor.
  Setting<std::string> render_target_path;
  Setting<bool> sparse_shared_memory;
  Setting<bool> cube_map_edge_filtering_off;
  Setting<bool> require_geometry_shader;
  Setting<bool> require_fill_mode_non_solid;
  Setting<bool> log_debug_messages;
  Setting<bool> render_pass_clear;
  Setting<bool> allow_present_mode_immediate;
  Setting<bool> allow_present_mode_mailbox;
  Setting<bool> allow_present_mode_fifo_relaxed;
  Setting<bool> validation;
  Setting<bool> prefer_geometry_shader;
  Setting<bool> prefer_fragment_stores_and_atomics;
  Setting<bool> prefer_vertex_pipeline_stores_and_atomics;
  Setting<bool> prefer_fill_mode_non_solid;
};

}  // namespace qel::gpu::vulkan

/*
 * Builds the settings section of the Vulkan back end: the constructor gives each setting its key,
 * default value and description, then tightens the constraints of some of them. That second step
 * limits two integers to a range and marks when changes to certain settings take effect. The
 * values themselves are read elsewhere through the public members, as VulkanSharedMemory does with
 * sparse_shared_memory while it initializes.
 */
#include "gpu/vulkan/vulkan_settings.h"

namespace qel::gpu::vulkan {

// The SettingOwner base is complete before any member is constructed, so handing *this to the
// settings as their owner is valid here. Members are constructed in the order the class declares
// them, whatever the order of this list, so a new setting belongs at the same position in both
// places. The keys are spelled exactly like the members; renaming a key changes the name the
// setting is known by, while renaming a member does not.
VulkanSettings::VulkanSettings()
    : SettingOwner("gpu.vulkan"),
      device(*this, "device", -1, "Physical device index, -1 selects automatically"),
      readback_resolve(*this, "readback_resolve", false, "Read render to texture results on the CPU"),
      readback_memexport(*this, "readback_memexport", false,
          "Read data written by memory export in shaders on the CPU"),
      async_skip_incomplete_frames(*this, "async_skip_incomplete_frames", true,
          "When async shader compilation is enabled, skip presenting frames that used placeholder pipelines to avoid visible flashing"),
      submit_on_primary_buffer_end(*this, "submit_on_primary_buffer_end", true,
          "Submit command buffer when PM4 primary buffer ends"),
      dynamic_rendering(*this, "dynamic_rendering", true,
          "Use VK_KHR_dynamic_rendering when the device supports it, render passes otherwise"),
      pipeline_creation_threads(*this, "pipeline_creation_threads", -1,
          "Number of pipeline creation threads for async pipeline creation, -1 for auto"),
      tessellation_wireframe(*this, "tessellation_wireframe", false, "Render tessellation as wireframe"),
      force_expand_point_sprites_in_vs(*this, "force_expand_point_sprites_in_vs", false,
          "Force point sprite expansion in the vertex shader, even when geometry shaders are available"),
      force_expand_rectangle_lists_in_vs(*this, "force_expand_rectangle_lists_in_vs", false,
          "Force rectangle list expansion in the vertex shader, even when geometry shaders are available"),
      force_convert_quad_lists_to_triangle_lists(*this, "force_convert_quad_lists_to_triangle_lists", false,
          "Force quad list conversion to triangle lists in primitive processing, even when geometry shaders are available"),
      render_target_path(*this, "render_target_path", std::string(),
          "Render target implementation path, empty uses host framebuffers", {"", "fbo", "fsi"}, kApplyAtStart),
      sparse_shared_memory(*this, "sparse_shared_memory", true, "Use sparse shared memory"),
      cube_map_edge_filtering_off(*this, "cube_map_edge_filtering_off", false,
          "Sample cube maps without edge filtering across faces"),
      require_geometry_shader(*this, "require_geometry_shader", true,
          "Require geometryShader support, disable to allow the fallback primitive emulation paths"),
      require_fill_mode_non_solid(*this, "require_fill_mode_non_solid", true,
          "Require fillModeNonSolid support, disable to allow the fallback to solid fill for line and point polygon modes"),
      log_debug_messages(*this, "log_debug_messages", true, "Log Vulkan debug messages"),
      render_pass_clear(*this, "render_pass_clear", true, "Clear render pass during presentation"),
      allow_present_mode_immediate(*this, "allow_present_mode_immediate", true,
          "Allow immediate present mode (may tear). Also used with gpu.vsync when mailbox is unavailable. Disable it and mailbox to get blocking FIFO presentation"),
      allow_present_mode_mailbox(*this, "allow_present_mode_mailbox", true,
          "Allow mailbox present mode (triple buffering)"),
      allow_present_mode_fifo_relaxed(*this, "allow_present_mode_fifo_relaxed", true,
          "Allow FIFO relaxed present mode"),
      validation(*this, "validation", false, "Enable Vulkan validation layers"),
      prefer_geometry_shader(*this, "prefer_geometry_shader", true,
          "Prefer physical devices supporting geometryShader when selecting automatically"),
      prefer_fragment_stores_and_atomics(*this, "prefer_fragment_stores_and_atomics", true,
          "Prefer physical devices supporting fragmentStoresAndAtomics when selecting automatically"),
      prefer_vertex_pipeline_stores_and_atomics(*this, "prefer_vertex_pipeline_stores_and_atomics", true,
          "Prefer physical devices supporting vertexPipelineStoresAndAtomics when selecting automatically"),
      prefer_fill_mode_non_solid(*this, "prefer_fill_mode_non_solid", true,
          "Prefer physical devices supporting fillModeNonSolid when selecting automatically") {
  // The lower bound has to stay at -1, because that is the default and stands for automatic
  // selection. Explicit indices therefore run from 0 to 15.
  device.EditConstraints().SetRange(-1.0, 15.0);
  // Here too -1 is the automatic default and must remain inside the range; an explicit count can
  // go up to 32.
  pipeline_creation_threads.EditConstraints().SetRange(-1.0, 32.0);
  // The casts are needed because a braced list in a range-based for must have one element type:
  // device is a Setting<int32_t> and the others are Setting<bool>, so their pointers only meet in
  // SettingBase*. render_target_path is absent since it already receives the same timing as a
  // constructor argument.
  for (SettingBase* setting : {static_cast<SettingBase*>(&device), static_cast<SettingBase*>(&force_expand_point_sprites_in_vs),
                               static_cast<SettingBase*>(&force_expand_rectangle_lists_in_vs),
                               static_cast<SettingBase*>(&force_convert_quad_lists_to_triangle_lists),
                               static_cast<SettingBase*>(&require_geometry_shader),
                               static_cast<SettingBase*>(&require_fill_mode_non_solid),
                               static_cast<SettingBase*>(&validation), static_cast<SettingBase*>(&prefer_geometry_shader),
                               static_cast<SettingBase*>(&prefer_fragment_stores_and_atomics),
                               static_cast<SettingBase*>(&prefer_vertex_pipeline_stores_and_atomics),
                               static_cast<SettingBase*>(&prefer_fill_mode_non_solid)}) {
    // Only the timing field is assigned, so the range given to device above stays in force.
    // Settings outside this list keep the timing they were constructed with.
    setting->EditConstraints().apply_timing = kApplyAtStart;
  }
  // These two get a different timing from the group above, so they must not be added to that list
  // as well.
  pipeline_creation_threads.EditConstraints().apply_timing = kApplyAfterRestart;
  // VulkanSharedMemory::Initialize reads this value once to choose between a sparse and a fully
  // backed buffer, and a buffer that already exists is not converted when the value changes.
  sparse_shared_memory.EditConstraints().apply_timing = kApplyAfterRestart;
}

// The settings are destroyed in reverse order of declaration and before the SettingOwner base, so
// their owner outlives them.
VulkanSettings::~VulkanSettings() = default;

}  // namespace qel::gpu::vulkan

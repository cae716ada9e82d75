/*
 * Builds the Direct3D 12 back end's settings section. Each setting is handed its owner, the key it
 * is stored under, a default and a description. The constructor body then edits constraints on a
 * few of them: the accepted range, and when a changed value is to apply. Settings the body does
 * not touch keep whatever constraints their own construction gave them.
 */
#include "gpu/d3d12/d3d12_settings.h"

namespace qel::gpu::d3d12 {

// The SettingOwner base is built before the members, so each setting receives an owner that
// already carries the section name. Members are initialised in the order the class declares them,
// whatever the order here; keep both lists in step. Only the adapter's description differs by
// platform, while its key and default are the same everywhere. render_target_path passes its list
// of choices and its timing here, so the body leaves it alone.
D3D12Settings::D3D12Settings()
    : SettingOwner("gpu.d3d12"),
      adapter(*this, "adapter", -1,
#if defined(_WIN32)
              "Adapter index, -1 picks the first hardware adapter, -2 picks WARP"
#else
              // Here vkd3d's adapters are the Vulkan devices: the software one is lavapipe.
              "Adapter index, -1 picks the first hardware adapter, -2 picks lavapipe, the processor's software renderer"
#endif
              ),
      debug_markers(*this, "debug_markers", false,
          "Insert debug markers into GPU command streams for tools like PIX and RenderDoc. Turns on when RenderDoc is detected"),
      bindless(*this, "bindless", true, "Use bindless resources where available"),
      readback_memexport(*this, "readback_memexport", false,
          "Read data written by memory export in shaders on the CPU"),
      readback_resolve(*this, "readback_resolve", false, "Read render to texture results on the CPU"),
      submit_on_primary_buffer_end(*this, "submit_on_primary_buffer_end", true,
          "Submit command list when PM4 primary buffer ends"),
      dxbc_disasm(*this, "dxbc_disasm", false, "Dump DXBC disassembly"),
      dxbc_disasm_dxilconv(*this, "dxbc_disasm_dxilconv", false, "Dump DXIL conversion disassembly"),
      pipeline_creation_threads(*this, "pipeline_creation_threads", -1,
          "Number of pipeline creation threads, -1 for auto"),
      tessellation_wireframe(*this, "tessellation_wireframe", false, "Render tessellation as wireframe"),
      native_stencil_value_output(*this, "native_stencil_value_output", true, "Enable native stencil value output"),
      use_fuzzy_alpha_epsilon(*this, "use_fuzzy_alpha_epsilon", false,
          "Use approximate compare for alpha test values to prevent flickering on NVIDIA graphics cards"),
      dxbc_switch(*this, "dxbc_switch", true, "Use switch statements in DXBC"),
      dxbc_source_map(*this, "dxbc_source_map", false, "Generate source maps for DXBC"),
      draw_resolution_scaled_texture_offsets(*this, "draw_resolution_scaled_texture_offsets", true,
          "Scale texture offsets with draw resolution"),
      native_stencil_value_output_intel(*this, "native_stencil_value_output_intel", false,
          "Native stencil value output for Intel"),
      render_target_path(*this, "render_target_path", std::string(),
          "Render target implementation path, empty chooses by the adapter", {"", "rtv", "rov"}, kApplyAtStart),
      tiled_shared_memory(*this, "tiled_shared_memory", true, "Use tiled shared memory"),
      allow_tearing(*this, "allow_tearing", true, "Allow variable refresh rate and tearing"),
      debug(*this, "debug", false, "Enable Direct3D 12 and DXGI debug layer"),
      break_on_error(*this, "break_on_error", false, "Break on Direct3D 12 validation errors"),
      break_on_warning(*this, "break_on_warning", false, "Break on Direct3D 12 validation warnings"),
      queue_priority(*this, "queue_priority", 1,
          "Graphics command queue priority, 0 for normal, 1 for high, 2 for realtime") {
  // The range has to include the two negative selectors, -2 and -1, besides the real adapter
  // indices 0 to 15.
  adapter.EditConstraints().SetRange(-2.0, 15.0);
  // -1 stays in range because it is the default and means an automatic count.
  pipeline_creation_threads.EditConstraints().SetRange(-1.0, 32.0);
  // Covers exactly the three priorities the description names: 0, 1 and 2.
  queue_priority.EditConstraints().SetRange(0.0, 2.0);
  adapter.EditConstraints().apply_timing = kApplyAtStart;
  debug.EditConstraints().apply_timing = kApplyAtStart;
  // These three use the restart timing, unlike adapter and debug above, which use the start
  // timing.
  bindless.EditConstraints().apply_timing = kApplyAfterRestart;
  pipeline_creation_threads.EditConstraints().apply_timing = kApplyAfterRestart;
  tiled_shared_memory.EditConstraints().apply_timing = kApplyAfterRestart;
}

D3D12Settings::~D3D12Settings() = default;

}  // namespace qel::gpu::d3d12

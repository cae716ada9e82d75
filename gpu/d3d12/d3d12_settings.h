/*
 * Holds the typed values that the back end reads, for instance through the provider when the
 * shared memory picks tiled or committed storage. The members are public, so callers read a
 * setting directly with its Get.
 */
#pragma once

// The Direct3D 12 back end's settings section "gpu.d3d12".

#include <cstdint>
#include <string>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace qel::gpu::d3d12 {

class D3D12Settings : public SettingOwner {
 public:
  D3D12Settings();
  ~D3D12Settings() override;

  // Signed, because negative values are selectors rather than indices.
  Setting<int32_t> adapter;
  Setting<bool> debug_markers;
  Setting<bool> bindless;
  Setting<bool> readback_memexport;
  Setting<bool> readback_resolve;
  Setting<bool> submit_on_primary_buffer_end;
  Setting<bool> dxbc_disasm;
  Setting<bool> dxbc_disasm_dxilconv;
  // Signed as well: -1 asks for an automatic number of threads.
  Setting<int32_t> pipeline_creation_threads;
  Setting<bool> tessellation_wireframe;
  Setting<bool> native_stencil_value_output;
  Setting<bool> use_fuzzy_alpha_epsilon;
  Setting<bool> dxbc_switch;
  Setting<bool> dxbc_source_map;
  Setting<bool> draw_resolution_scaled_texture_offsets;
  Setting<bool> native_stencil_value_output_intel;
  Setting<std::string> render_target_path;
  Setting<bool> tiled_shared_memory;
  Setting<bool> allow_tearing;
  Setting<bool> debug;
  Setting<bool> break_on_error;
  Setting<bool> break_on_warning;
  // Kept as a plain number from 0 to 2, not as a D3D12 enumeration value.
  Setting<int32_t> queue_priority;
};

}  // namespace qel::gpu::d3d12

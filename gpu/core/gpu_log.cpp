/*
 * Defines the two log categories as globals, each built from a short name and a description.
 */
#include "gpu/core/gpu_log.h"

namespace qel::gpu {

log::LogCategory g_log("gpu", "Xenos emulation, shader translation and the host graphics paths");

}  // namespace qel::gpu

namespace qel::gpu {

log::LogCategory g_ui_log("ui", "The presenter, the presentation of frames and the overlays");

}  // namespace qel::gpu

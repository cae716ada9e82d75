#include "gpu/core/gpu_log.h"

namespace qel::gpu {

log::LogCategory g_log("gpu", "Xenos emulation, shader translation and the host graphics paths");

}  // namespace qel::gpu

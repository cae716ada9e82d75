#pragma once

#include "runtime/base/log.h"

namespace qel::gpu {

// Xenos emulation, shader translation and the host graphics paths.
extern log::LogCategory g_log;
// The presenter, the presentation and its overlays.
extern log::LogCategory g_ui_log;

}  // namespace qel::gpu

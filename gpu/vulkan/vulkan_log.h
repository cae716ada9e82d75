#pragma once

#include <exception>

#include "gpu/core/gpu_log.h"
#include "runtime/base/log.h"

namespace qel::gpu::vulkan {

// The instance, provider, presenter, overlays and upload pools; Xenos
// emulation and Vulkan debug messages go to the core's "gpu" category.
extern log::LogCategory g_ui_log;

// Runs a teardown step; an exception is logged and goes no further.
template <typename Step>
void RunTeardownStep(Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    QEL_LOG(g_log, log::kError, "teardown step failed, {}", e.what());
  } catch (...) {
    QEL_LOG(g_log, log::kError, "teardown step failed, unknown exception");
  }
}

}  // namespace qel::gpu::vulkan

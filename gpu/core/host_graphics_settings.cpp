/*
 * Holds one settings pointer without owning it; the release store and acquire load let other
 * threads see the object's earlier writes.
 */
#include "gpu/core/host_graphics_settings.h"

#include <atomic>

namespace qel::gpu {
namespace {

std::atomic<GraphicsSettings*> g_settings{nullptr};

}  // namespace

void SetGraphicsSettings(GraphicsSettings* settings) { g_settings.store(settings, std::memory_order_release); }

GraphicsSettings* GetGraphicsSettings() { return g_settings.load(std::memory_order_acquire); }

}  // namespace qel::gpu

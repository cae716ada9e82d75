#pragma once

#include <initializer_list>
#include <utility>

#include "guest/kit/kit.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"

// Small steps the render passes share: runs of graphics state setters on the
// title's device, and the draw batch's counts cleared before a draw is prepared.
namespace corvale::guest::render {

// Calls each setter (device, value) in order with the device read once.
inline void SetDeviceStates(Guest& g, std::initializer_list<std::pair<u32, u32>> states) {
  const u32 device = g.Read<u32>(guest::core::title::kGraphicsDevice);
  for (const auto& [routine, value] : states) g.CallAt(routine, device, value);
}

inline void ZeroBatchCounts(Guest& g, u32 batch) { platform::dynamic_draw::ClearCounts(g, batch); }

}  // namespace corvale::guest::render

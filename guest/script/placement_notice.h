#pragma once

// The notice a world object gives when its placement changes: (object, the
// position before or after, the same position, mode, 0), mode 2 before the
// change and 1 after it.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

inline constexpr u32 kPlacementNoticeBefore = 2;
inline constexpr u32 kPlacementNoticeAfter = 1;

void NotifyPlacementChange(Guest& g, u32 object, u32 position, u32 same_position, u32 mode, u32 zero);

}  // namespace corvale::guest::script

#pragma once

// The notice a world object gives when its placement changes: (object, the
// position before or after, the same position, mode, 0), mode 2 before the
// change and 1 after it.
#include <string>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::guest::script {

inline constexpr u32 kPlacementNoticeBefore = 2;
inline constexpr u32 kPlacementNoticeAfter = 1;

// A least form: what the notice tells the objects that listen to it is not
// translated yet; logs once and tells nothing.
void NotifyPlacementChange(Guest& g, u32 object, u32 position, u32 same_position, u32 mode, u32 zero);

// When set, each notice adds one line naming its object, its position and
// its mode (tests follow the notices through it).
inline thread_local std::vector<std::string>* placement_notice_calls = nullptr;

}  // namespace corvale::guest::script

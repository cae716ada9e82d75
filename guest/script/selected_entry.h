#pragma once

// The selected entry of an object with a selectable entry list: byte +148
// indexes the objects of its +724 array (-1 = none).
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// (object, index): deactivates the selected entry (its slot 23), selects
// `index` and activates that entry (its slot 22); -1 deselects.
void SelectEntry(Guest& g, u32 object, s32 index);

}  // namespace corvale::guest::script

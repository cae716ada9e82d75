#pragma once

// The main thread's side of the save manager's jobs: the completion service
// (bound), the black frames that keep the screen alive while a job runs and
// the per-pad event elements of the session's per-frame save step.
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

// Returns once the manager's request word reads 0; presents one black frame
// per pass while it does not (none when the manager is idle on entry).
void RunSaveWaitFrames(Guest& g, u32 manager);

// For pads 0..3 in order: evaluates the session's +576 holder with the pad
// number as first float when the pad's bit of the u16 `mask` is set, then
// clears the bit (bits 4..15 stay).
void RunPadEventElements(Guest& g, u32 session, u32 mask);

}  // namespace corvale::guest::script::save

#pragma once

// Starting an item on a channel of a spatial node's channel table (the
// 16-byte channel entries addressed at node +504).
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::render {

// (node, channel, item handle, transition value) -> 1 when the item was
// started (or was already attached): the slot table's attach.
u32 StartChannelItem(Guest& g, u32 node, s32 channel, u32 handle, float value);

// When set, each call adds one line naming its arguments (tests follow the
// calls through it).
inline thread_local std::vector<std::string>* channel_item_calls = nullptr;

}  // namespace corvale::guest::render

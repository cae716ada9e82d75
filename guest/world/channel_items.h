#pragma once

// Handing a value and a frame count to the items of one channel of a spatial
// node's channel table (the 16-byte channel entries addressed at node +504)
// that carry a key, which no address names.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::world {

// (node, channel, key record of two words, value, frame count). A least
// form: the entries' update is not translated yet; logs once and changes
// nothing.
void UpdateChannelItems(Guest& g, u32 node, s32 channel, u32 key, float value, s32 frames);

// When set, each call adds one line naming its arguments and the key's two
// words (tests follow the calls through it).
inline thread_local std::vector<std::string>* channel_update_calls = nullptr;

}  // namespace corvale::guest::world

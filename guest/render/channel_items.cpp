// Starting an item on a channel of a spatial node's channel table.
#include <fmt/format.h>

#include "guest/render/channel_items.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

// The channel table is the node's slot table: the item is attached to the
// channel's slot with the value as its weight.
u32 StartChannelItem(Guest& g, u32 node, s32 channel, u32 handle, float value) {
  if (channel_item_calls != nullptr) channel_item_calls->push_back(fmt::format("start {:#x} {} {:#x} {}", node, channel, handle, value));
  return g.Call(guest::render::routine::SlotTableAttach, node, channel, handle, value);
}

}  // namespace corvale::guest::render

// The channel item start of the renderable classes, in least form.
#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/render/channel_items.h"

namespace corvale::guest::render {

// Answers a request to start a channel item without starting one: it adds the arguments to the
// call list when one is set, warns once and returns 0. The guest state is not used, so guest
// memory stays as it was.
u32 StartChannelItem(Guest&, u32 node, s32 channel, u32 handle, float value) {
  if (channel_item_calls != nullptr) channel_item_calls->push_back(fmt::format("start {:#x} {} {:#x} {}", node, channel, handle, value));
  GUEST_LOG_ONCE(kWarning, "corvale: a channel item's start is a least form; nothing started");
  return 0;
}
GUEST_HOST_LEAST_FORM(StartChannelItem, "asked for by the component channel ops (guest/script/commands); the renderable object classes name the channel item start but give no address or body for it");

}  // namespace corvale::guest::render

// The channel item update of the world registry, in least form.
#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/world/channel_items.h"

namespace corvale::guest::world {

void UpdateChannelItems(Guest& g, u32 node, s32 channel, u32 key, float value, s32 frames) {
  // The pointer is thread-local, so calls on a thread that has not set it add no line; without a
  // list, key is never dereferenced.
  if (channel_update_calls != nullptr) {
    // Node 0x1000, channel 2, key words 0x5 and 0x0, value 1.5 and 30 frames give "update 0x1000 2
    // 0x5:0x0 1.5 30".
    channel_update_calls->push_back(fmt::format("update {:#x} {} {:#x}:{:#x} {} {}", node, channel, g.Read<u32>(key),
                                                g.Read<u32>(key + 4), value, frames));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a channel's item update is a least form; nothing changed");
}
GUEST_HOST_LEAST_FORM(UpdateChannelItems, "asked for by the component channel ops (guest/script/commands); the world object registry names the channel item update but gives no address or body for it");

}  // namespace corvale::guest::world

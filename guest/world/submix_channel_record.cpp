#include "guest/world/submix_channel_record.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

#include <bit>

namespace corvale::guest::world {

// "Set through the fader with the value 1" is read as the fader's start
// argument 1 with the title's 1.0 as the value: the channel starts at full
// level.
void SubmixChannelRecordReset(Guest& g, u32 record) {
  namespace sc = submix_channel;
  g.Write<u8>(record, 0);
  g.Write<u32>(record + 4, 0);
  const float one = std::bit_cast<float>(g.Read<u32>(guest::core::title::kFloatOne));
  for (u32 fader : {sc::kFaderB, sc::kFaderA}) g.CallAt(AddressOf(guest::render::routine::InterpolateTransform), record + fader, 0u, 1u, u8{0}, one);
  for (u32 at = 48; at <= 76; at += 4) g.Write<u32>(record + at, 0);
}

}  // namespace corvale::guest::world

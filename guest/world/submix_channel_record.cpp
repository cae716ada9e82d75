#include "guest/world/submix_channel_record.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

#include <bit>

namespace corvale::guest::world {

// "Set through the fader with the value 1" is read as the fader's start
// argument 1 with the title's 1.0 as the value: the channel starts at full
// level.
void SubmixChannelRecordReset(Guest& g, u32 record) {
  auto& r = g.At<SoundChannelRecord>(record);
  r.state = 0;
  r.voice_word = 0;
  const float one = std::bit_cast<float>(g.Read<u32>(guest::core::title::kFloatOne));
  for (u32 fader : {sound::kFaderB, sound::kFaderA}) g.CallAt(AddressOf(guest::render::routine::InterpolateTransform), record + fader, 0u, 1u, u8{0}, one);
  for (auto& word : r.words) word = 0;
}

}  // namespace corvale::guest::world

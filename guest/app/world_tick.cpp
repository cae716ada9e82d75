// The world tick, in its least form: the world's input step only. The rest
// of the tick (the world's update and its hook sites) is not translated yet.
#include "guest/kit/least_forms.h"

namespace corvale::guest::app {

namespace {
constexpr u32 kWorldTickInputStep = 0x82179860;  // (world)
}  // namespace

void WorldTick(Guest& g, u32 world) {
  least::NoteNotTranslated<0x8225E028>();
  g.Call(kWorldTickInputStep, world);
}
GUEST_FUNCTION(0x8225E028, WorldTick);

}  // namespace corvale::guest::app

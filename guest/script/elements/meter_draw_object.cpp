// The step of a meter bar that applies the evaluated float pair to its
// temporary draw object.
#include "guest/script/elements/meter_draw_object.h"

#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::script::elements {

// Leaves guest memory unchanged: the draw object and the pair are only read, and only while
// meter_draw_calls is set on the calling thread.
void ApplyFloatPair(Guest& g, u32 draw, u32 pair) {
  GUEST_LOG_ONCE(kWarning, "corvale: a draw object's evaluated float pair is a least form; it is not applied");
  // The pointer is thread-local, so a list set on one thread gets no lines from another. It must
  // be reset before its vector is destroyed.
  if (meter_draw_calls != nullptr) {
    // Hex is uppercase without padding: word 0x1F with the pair 0.5 and 0.25 adds "ApplyFloatPair
    // scratch word 1F (0.5, 0.25)".
    meter_draw_calls->push_back(fmt::format("ApplyFloatPair scratch word {:X} ({}, {})", g.Read<u32>(draw + 104), g.Read<float>(pair),
                                            g.Read<float>(pair + 4)));
  }
}
GUEST_HOST_LEAST_FORM(ApplyFloatPair, "asked for by the unary element classes' meter bar between the surface size query (0x82113260) and the quad draw; the effect definitions' services name ApplyFloatPair (draw object, float pair) but give neither its address nor its body; searched by name (the pad pairs' caller gives that name to the plane pick at 0x821A6A90, a routine of four arguments that reads a view's +288, not a draw object), by the quad descriptor's fields (+88/+92 size, +96/+100 anchor, +104 queue handle, +108..+120 texture rectangle, +124 orientation) and by the routines that take a descriptor and a float pair");

}  // namespace corvale::guest::script::elements

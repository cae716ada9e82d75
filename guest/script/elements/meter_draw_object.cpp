// The meter bars' temporary draw object: built on the bar routine's stack,
// given its size and pair, then drawn as a quad.
#include "guest/script/elements/meter_draw_object.h"

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::script::elements {

void DrawScratchObjectConstruct(Guest& g, u32 object, u32 zero) {
  GUEST_LOG_ONCE(kWarning, "corvale: the meter bar's draw object is a least form past its pair and word; the rest of its quad is zero");
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), zero);
  for (u32 at = 88; at < kDrawScratchObjectBytes; at += 4) g.Write<u32>(object + at, 0);
}
GUEST_HOST_LEAST_FORM(DrawScratchObjectConstruct, "asked for by the unary element classes' meter bar; the script node and op classes outline DrawScratchObject::Construct (a managed object with a float pair at +88/+92 and a word at +104) but give neither its address nor the defaults of the quad descriptor fields the quad draw reads past them (+96/+100 anchor, +108..+120 texture rectangle, +124 corner orientation); searched by name, by those fields and the quad draws' other callers (the scene renderer's quad virtual at 0x821454B8), and by the managed-object constructors that write +88..+124");

void ApplyFloatPair(Guest& g, u32 draw, u32 pair) {
  GUEST_LOG_ONCE(kWarning, "corvale: a draw object's evaluated float pair is a least form; it is not applied");
  if (meter_draw_calls != nullptr) {
    meter_draw_calls->push_back(fmt::format("ApplyFloatPair scratch word {:X} ({}, {})", g.Read<u32>(draw + 104), g.Read<float>(pair),
                                            g.Read<float>(pair + 4)));
  }
}
GUEST_HOST_LEAST_FORM(ApplyFloatPair, "asked for by the unary element classes' meter bar between the surface size query (0x82113260) and the quad draw; the effect definitions' services name ApplyFloatPair (draw object, float pair) but give neither its address nor its body; searched by name (the pad pairs' caller gives that name to the plane pick at 0x821A6A90, a routine of four arguments that reads a view's +288, not a draw object), by the quad descriptor's fields (+88/+92 size, +96/+100 anchor, +104 queue handle, +108..+120 texture rectangle, +124 orientation) and by the routines that take a descriptor and a float pair");

}  // namespace corvale::guest::script::elements

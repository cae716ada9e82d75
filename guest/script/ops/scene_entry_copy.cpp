// Class771's copy virtual (its guest address is not known).
#include "guest/kit/classes.h"
#include "guest/script/ops/scene_entry_ops.h"

namespace corvale::guest::script::ops {

namespace {
void AssignClass771(Guest& g, u32 destination, u32 source) { Class771Assign(g, destination, source); }
constexpr guest::classes::CopyRow kClass771Copy{.cast = 0x82201DD8, .steps = {guest::classes::CopyHost(AssignClass771)}};
}  // namespace

u32 Class771CopyFrom(Guest& g, u32 object, u32 source) { return guest::classes::CopyFrom<kClass771Copy>(g, object, source); }

}  // namespace corvale::guest::script::ops

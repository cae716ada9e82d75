// What the input module needs of the renderable classes: the registration
// and creation of Class776 and Class556, and Class558's checked copy.
#include "guest/core/objects.h"
#include "guest/input/class776.h"
#include "guest/input/renderable_rows.h"
#include "guest/input/shapes/class558.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/script/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::input::renderable {

// The parent is given as the address of another getter rather than as a class id, which links this
// class to the shared base's registration.
GUEST_TYPE_GETTER(0x82135B88, {.cache = 0x824BD028, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 776,
                               .flags = 5, .creator = AddressOf(guest::input::routine::Create), .name = 0x82006D0C, .sort = 0x82006CEC,
                               .word_a = 0x82006CFC, .word_b = 0x82006CE8});
GUEST_CREATOR(0x82135B20, {.size = class776::kSize, .alignment = 4, .constructor = AddressOf(guest::effects::routine::Class776Construct)});

GUEST_TYPE_GETTER(0x82136B70, {.cache = 0x824BAA3C, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 556, .creator = AddressOf(guest::input::routine::Class556Create),
                               .name = 0x82006EE4, .sort = 0x82006ED8});
// Class556 needs 16-byte alignment where Class776 takes 4; its 272 bytes are a multiple of 16.
GUEST_CREATOR(0x82136B08, {.size = 272, .alignment = 16, .constructor = AddressOf(guest::effects::routine::Class556Construct)});

// The result is the destination whether or not anything was copied, so a caller cannot learn from
// it that the classes differed.
u32 Class558CopyFrom(Guest& g, u32 object, u32 other) {
  const u32 source = g.Call(guest::input::routine::Class558Cast, other);
  // The assignment takes the pointer that the cast returned, not the one passed in, and a cast
  // result of zero leaves the destination as it was.
  if (source != 0) g.Call(guest::input::routine::Class558Assign, object, source);
  return object;
}

}  // namespace corvale::guest::input::renderable

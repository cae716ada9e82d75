// Getters of classes that the object model's rows name as parents or element
// classes. Their cache words and texts are not known here: they register by
// id on every call (the registry answers the record already registered).
#include "guest/script/classes/classes.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {

// Services of the first script op classes. The parent's getter has no guest
// address yet, so the class registers as a root.
GUEST_TYPE_GETTER_BY_ID(0x821826D8, {.id = 185});  // Class185

// Services of the element record helpers: the element classes of the
// companion classes. No parent is given for them; they register as roots
// with their own flags.
GUEST_TYPE_GETTER_BY_ID(0x82199820, {.id = 284, .flags = 5});         // Class284
GUEST_TYPE_GETTER_BY_ID(0x82199E28, {.id = 0xA28D1B71, .flags = 5});  // ClassA28D1B71
GUEST_TYPE_GETTER_BY_ID(0x8219A968, {.id = 0x1DD1E51D, .flags = 5});  // Class1DD1E51D

// Class103 takes the flags of SharedBase.
u32 Class103GetType(Guest& g) {
  return guest::classes::RegisterById(g, AddressOf(guest::core::routine::SharedBaseGetType), 103, 0);
}
GUEST_FUNCTION(0x821A3D60, Class103GetType);
GUEST_DECLARE_GETTER(AddressOf(guest::script::routine::Class103GetType));

// Services of the multiple-inheritance script classes.
GUEST_TYPE_GETTER_BY_ID(0x821C7320, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 217});  // Class217

}  // namespace corvale::guest::script::classes

// Checked casts of the renderable classes.

#include "guest/kit/classes.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/input/routines.h"

namespace corvale::guest::render {


// Checked casts: (object) -> the object when it is of the class, else 0.
GUEST_CHECKED_CAST(0x82142038, 0x821350D8);  // Class16
GUEST_CHECKED_CAST(0x82142088, 0x821351D8);  // Class35
GUEST_CHECKED_CAST(0x821420D8, 0x821352B8);  // Class633
GUEST_CHECKED_CAST(0x82142128, 0x821357C8);  // Class602
GUEST_CHECKED_CAST(0x82142178, 0x821358C0);  // Class5245EFE1
GUEST_CHECKED_CAST(0x821421C8, 0x82135A20);  // Class797
GUEST_CHECKED_CAST(0x82142218, AddressOf(guest::input::routine::GetType));  // Class776
GUEST_CHECKED_CAST(0x82142268, 0x82136578);  // Class761
GUEST_CHECKED_CAST(0x821422B8, 0x82136670);  // Class59
GUEST_CHECKED_CAST(0x82142308, 0x82136790);  // Class77
GUEST_CHECKED_CAST(0x82142358, 0x82136868);  // Class757
GUEST_CHECKED_CAST(0x821423A8, AddressOf(guest::render::routine::Class69GetType));  // Class69
GUEST_CHECKED_CAST(0x821423F8, 0x82136A98);  // Class44
GUEST_CHECKED_CAST(0x82142448, AddressOf(guest::input::routine::Class556GetType));  // Class556
GUEST_CHECKED_CAST(0x82142498, 0x82136D98);  // Class64
GUEST_CHECKED_CAST(0x821424E8, AddressOf(guest::render::routine::ClassD7E6D82AGetType));  // ClassD7E6D82A
GUEST_CHECKED_CAST(0x82142538, AddressOf(guest::render::routine::Class24GetType));  // Class24


}  // namespace corvale::guest::render

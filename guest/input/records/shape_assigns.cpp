// Class85D09245's checked cast.
#include "guest/kit/classes.h"

namespace corvale::guest::input::records {

GUEST_DECLARE_GETTER(0x82105100);             // Class85D09245 (not translated: registers nothing)
GUEST_CHECKED_CAST(0x82198A10, 0x82105100);   // Class85D09245::DynamicCast

}  // namespace corvale::guest::input::records

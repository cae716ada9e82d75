// The constant answer of the first script op classes, which the session
// services and the game flow reach.
#include "guest/core/memory.h"
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"

namespace corvale::guest::script::app_services {

u32 ReturnTwo(Guest&) { return 2; }
GUEST_FUNCTION(0x82188D28, ReturnTwo);

}  // namespace corvale::guest::script::app_services

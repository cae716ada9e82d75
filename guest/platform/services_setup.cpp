// The title's platform-services set-up.
#include "guest/platform/services_setup.h"

#include "guest/kit/least_forms.h"
#include "guest/platform/routines.h"
#include "guest/platform/saves.h"

namespace corvale::guest::platform {

// The steps of the set-up that the platform front end gives. The title's set-up
// also fills its table of platform-service routines (the device selection,
// the system message box), which nothing lays out: that part stays undone.
void SetUpPlatformServices(Guest& g) {
  g.Call(guest::platform::routine::ProfileReset);
  SaveContentInit(g);
}
GUEST_HOST_LEAST_FORM(SetUpPlatformServices, "run by the title's start (guest/init); the platform front end's outline says that its platform-services set-up runs Profile::Reset once and that SaveContent::Init and SaveContent::SelectDevice, and the system message box of the system-UI requests, are reached through the function pointers of its table, but gives no address or body for the set-up or the table; searched its own routines by name, by 'platform-services' and 'function pointer', by 0x820F3750 and its callers, by the profile's user-name table at 0x8244BB28 and by the notifications 10, 11 and 14 that the set-up's steps register, and compared SaveContent::Init (given, no address), Profile::Reset (bound) and the platform flag query 0x820AF650 (which reads one byte of the platform-services state block): none fills a table");

}  // namespace corvale::guest::platform

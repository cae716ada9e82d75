#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::platform {

// The title's platform-services set-up, run once by the title's start: the
// profile's reset (the user-name table cleared, the sign-in and
// profile-settings handlers registered, the vibration bits set) and the save
// content's initialisation (the storage-devices handler registered, no
// device chosen).
void SetUpPlatformServices(Guest& g);

}  // namespace corvale::guest::platform

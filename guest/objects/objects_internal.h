#pragma once

#include "guest/core/memory_internal.h"
#include "guest/objects/objects.h"
#include "runtime/base/log.h"

namespace corvale::guest::objects {

// Messages of the object base start with "guest.objects:".
extern qel::log::LogCategory g_objects_log;

using core::CriticalSectionHold;

}  // namespace corvale::guest::objects

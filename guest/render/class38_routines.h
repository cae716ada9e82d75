#pragma once
// The typed declaration of Class38's versioned load body (bound in
// class38_loads.cpp), which the loads of its subclasses call first.
#include "guest/kit/routine.h"

namespace corvale::guest::render::routine {
GUEST_ROUTINE(Class38LoadBody, 0x820BE440, u32(u32, u32, u32));
}  // namespace corvale::guest::render::routine

#pragma once

// The routines of the static initialisers, one declaration each: address,
// host name and typed signature (guest/kit/routine.h). Callers name them:
// g.Call(guest::init::routine::Name, ...).

#include "guest/kit/routine.h"

namespace corvale::guest::init::routine {

// The exit-time registrations of the effect runtime's two triangle tables,
// and the exit routines they register: each destroys one table.
GUEST_ROUTINE(RegisterNavMeshAExit, 0x823AB7C0, void());
GUEST_ROUTINE(RegisterNavMeshBExit, 0x823AB7D0, void());
GUEST_ROUTINE(DestroyNavMeshBAtExit, 0x823B3800, void());
GUEST_ROUTINE(DestroyNavMeshAAtExit, 0x823B3810, void());

}  // namespace corvale::guest::init::routine

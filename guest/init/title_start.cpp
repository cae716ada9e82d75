// The title's initialiser table and its start through the platform start-up.
#include "guest/init/title_start.h"

#include "guest/app/net/net.h"
#include "guest/app/routines.h"
#include "guest/init/startup.h"
#include "guest/platform/services_setup.h"

namespace corvale::guest::init {

namespace {

// The network layer's globals are set by a static initialiser of their own
// before the main function (its intervals, unused records and message
// types); the title's table gives it no place among the others, so it runs
// after the global objects. The platform-services set-up runs once at
// start-up, before the title's main function can ask for a profile or a
// storage device. Its place among the initialisers is free: it uses nothing
// they make (the nodes of the handler lists it joins come from the C
// runtime's aligned allocation, not from the default heap that the global
// objects make), and no initialiser joins, clears or frees the lists of
// notifications 10, 11 and 14 or writes the user-name table or the storage
// words it sets. It runs last.
constexpr console::Initialiser kTitleInitialisers[] = {RunRegistrationRows, RunGlobalObjectInitialisers,
                                                       app::net::InitNetworkGlobals, platform::SetUpPlatformServices};

}  // namespace

std::span<const console::Initialiser> TitleInitialisers() { return kTitleInitialisers; }

u32 RunTitle(Guest& g, u32 launch_text) {
  return console::StartTitle(g, TitleInitialisers(), AddressOf(guest::app::routine::GameMain), launch_text);
}

}  // namespace corvale::guest::init

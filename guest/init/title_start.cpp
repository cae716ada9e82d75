// The title's initialiser table and its start through the platform start-up.
#include "guest/init/title_start.h"

#include "guest/app/routines.h"
#include "guest/init/startup.h"

namespace corvale::guest::init {

namespace {

constexpr console::Initialiser kTitleInitialisers[] = {RunRegistrationRows, RunGlobalObjectInitialisers};

}  // namespace

std::span<const console::Initialiser> TitleInitialisers() { return kTitleInitialisers; }

u32 RunTitle(Guest& g, u32 launch_text) {
  return console::StartTitle(g, TitleInitialisers(), AddressOf(guest::app::routine::GameMain), launch_text);
}

}  // namespace corvale::guest::init

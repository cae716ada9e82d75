// The effect-definition classes that register at start-up.
#pragma once

#include "guest/effects/routines.h"

namespace corvale::guest::effects {

// The effect-definition classes' getters, each after the getter of its
// parent (the parents and companion targets belong to other areas).
inline constexpr u32 kEffectClassGetters[] = {
    0x82125480,  // Class42
    0x82126818,  // Class738
    0x8212B1A8,  // Class744
    0x8212B8E0,  // Class558
    AddressOf(guest::effects::routine::Class563GetType),
    // the CoreAux companions: Class15, 770, 68, 474, 543, 697, 630, 775, 795, 75, 58
    0x82124038, 0x82124248, 0x82124410, 0x821244F0, 0x821245D0, 0x821246B0, 0x821247D8, 0x821248B8, 0x82124A28,
    0x82124B08, 0x821348A8,
    // Class540, its typed reference Class541, the references Class547 and
    // Class433, and Class28
    AddressOf(guest::effects::routine::Class540GetType), AddressOf(guest::effects::routine::Class541GetType),
    AddressOf(guest::effects::routine::Class547GetType), AddressOf(guest::effects::routine::Class433GetType),
    AddressOf(guest::effects::routine::Class28GetType),
};

}  // namespace corvale::guest::effects

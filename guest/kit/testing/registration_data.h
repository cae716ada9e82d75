#pragma once

// The registration data least forms of the program under test
// (guest/kit/registration_data.h).
#include <span>

#include "guest/kit/registration_data.h"

namespace corvale::guest::testing {

std::span<const classes::RegistrationDatumRecord> LinkedRegistrationData();

}  // namespace corvale::guest::testing

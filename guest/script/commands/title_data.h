#pragma once

// Title data that the script commands read.
#include "guest/kit/routine.h"

namespace corvale::guest::script::commands::title {

}  // namespace corvale::guest::script::commands::title

#pragma once

// Everything a guest function body needs.
#include "guest/kit/binding.h"
#include "guest/kit/guest.h"
#include "guest/kit/instructions.h"
#include "guest/kit/types.h"
#include "guest/kit/varargs.h"

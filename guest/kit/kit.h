#pragma once

// Everything a guest function body needs.
#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/kit/guest.h"
#include "guest/kit/instructions.h"
#include "guest/kit/log_once.h"
#include "guest/kit/types.h"
#include "guest/kit/varargs.h"
#include "guest/kit/vector.h"

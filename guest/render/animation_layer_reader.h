#pragma once

#include "guest/kit/kit.h"

// Routines and data that reading an animation layer's state calls on.
namespace corvale::guest::render {

}  // namespace corvale::guest::render

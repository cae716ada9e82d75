// Compiled, syntax only, by clang as a test: clang refuses a constant that
// casts a value outside an enumeration's range into it, which gcc takes
// without a word, so this is where such a cast in the back end's declarations
// of what vkd3d's headers lack would show.

#include "gpu/d3d12/d3d12_api.h"

// The trace hook that sized loads and describers hand member values to. It
// takes any arguments and returns at once, leaving every register alone.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

void EmptyHook(PPCContext&, u8*) {}
GUEST_FUNCTION(0x8216C140, EmptyHook);

}  // namespace corvale::guest::script

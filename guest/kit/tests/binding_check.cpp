// Compiled by the binding checks with one CASE_ defined: every case but
// CASE_GOOD must fail to compile.
#include "guest/kit/kit.h"

namespace corvale::guest {

u32 Body(Guest&, u32 x) { return x; }

#if defined(CASE_GOOD)
GUEST_FUNCTION(0x82090000, Body);
#elif defined(CASE_MISALIGNED)
GUEST_FUNCTION(0x82090002, Body);
#elif defined(CASE_BELOW_CODE)
GUEST_FUNCTION(0x8208FFFC, Body);
#elif defined(CASE_PAST_CODE)
GUEST_FUNCTION(0x8240D4C8, Body);
#elif defined(CASE_DUPLICATE)
GUEST_FUNCTION(0x82090000, Body);
GUEST_FUNCTION(0x82090000, Body);
#endif

}  // namespace corvale::guest

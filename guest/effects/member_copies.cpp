// The effect area's member copies whose members are not known yet, bound
// only at the addresses their callers name.
#include "guest/effects/member_copies.h"

#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/effects/routines.h"

namespace corvale::guest::effects {

namespace {

// A member copy whose members are not known yet: logs once per routine and
// copies nothing.
template <u32 Address>
void UntranslatedCopyMembers(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the member copy at {:08X} is not translated yet; nothing copied", Address);
}

}  // namespace

GUEST_FUNCTION(0x821271D8, UntranslatedCopyMembers<AddressOf(guest::effects::routine::Class556CopyMembers)>);

}  // namespace corvale::guest::effects

// The effect area's member copies and pair-array assignment, bound only at
// the addresses their callers name. The effect area replaces them when it is
// translated.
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

void PairArrayAssignB(Guest& g, u32 destination, u32 source) {
  classes::AssignCountedArray(g, destination, source, 8);
}

GUEST_FUNCTION(0x821250A0, UntranslatedCopyMembers<AddressOf(guest::effects::routine::Class602CopyMembers)>);
GUEST_FUNCTION(0x82125628, UntranslatedCopyMembers<AddressOf(guest::effects::routine::Class776CopyMembers)>);
GUEST_FUNCTION(0x82127090, UntranslatedCopyMembers<AddressOf(guest::effects::routine::Class44CopyMembers)>);
GUEST_FUNCTION(0x821271D8, UntranslatedCopyMembers<AddressOf(guest::effects::routine::Class556CopyMembers)>);
GUEST_FUNCTION(0x821282B0, UntranslatedCopyMembers<AddressOf(guest::effects::routine::Class64CopyMembers)>);
GUEST_FUNCTION(0x821285F8, UntranslatedCopyMembers<AddressOf(guest::effects::routine::ClassD7E6D82ACopyMembers)>);

}  // namespace corvale::guest::effects

// Host functions for the script op and node classes' routines that the
// element layer calls and whose guest addresses are not known.
#include "guest/script/op_class_stand_ins.h"

#include <fmt/format.h>

#include "guest/kit/log_once.h"

namespace corvale::guest::script {

namespace {

void Note(std::string line) {
  if (op_class_stand_in_calls != nullptr) op_class_stand_in_calls->push_back(std::move(line));
}

}  // namespace

void NotifyActivationWatchers(Guest&, u32 object, u8 active) {
  GUEST_LOG_ONCE(kWarning, "corvale: the activation watchers are not told of an object's new state yet");
  Note(fmt::format("NotifyActivationWatchers {:X} {}", object, active));
}

void FamilyF6BaseVisitMembers(Guest&, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  GUEST_LOG_ONCE(kWarning, "corvale: the FamilyF6Base part's members are not visited yet");
  Note(fmt::format("FamilyF6BaseVisitMembers {:X} {:X} {:X} {:X} {:X} {:X}", object, mask, parent, callback, user, extra));
}

}  // namespace corvale::guest::script

// The per-thread nesting count of member walks and the guarded entry.
#include "guest/world/member_walk.h"

#include <atomic>

#include "runtime/base/log.h"

namespace corvale::guest::world {

namespace {

qel::log::LogCategory g_log("guest.world.walk", "Member walks");

// Guest threads run on host threads of their own, so a host thread's count
// is the guest thread's.
thread_local unsigned t_depth = 0;

}  // namespace

unsigned MemberWalkDepth() { return t_depth; }

void VisitMemberGuarded(Guest& g, u32 object, u32 target, const members::VisitCall& call) {
  if (t_depth >= kMemberWalkCap) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      QEL_LOG(g_log, qel::log::kWarning, "corvale: member walk nested {} deep at {:08X}; not entered further",
              t_depth, target);
    }
    if (call.callback != 0) g.Call(call.callback, object, target, call.user);
    return;
  }
  ++t_depth;
  struct Leave {
    ~Leave() { --t_depth; }
  } leave;
  members::VisitTarget(g, object, target, call);
}

}  // namespace corvale::guest::world

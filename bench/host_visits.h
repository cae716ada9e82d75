#pragma once

// The host twins' member visits: objects with a virtual visit and the
// category word the walks test, a visit call (mask, callback, user), the
// nesting count of one walk and the category test before each target is
// entered, as the guest member visits make them.
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/members.h"
#include "guest/kit/types.h"

namespace corvale::bench {

using guest::u32;

struct HostVisitable;
struct HostVisitCall {
  u32 mask = 0;
  void (*callback)(HostVisitable* parent, HostVisitable* object, void* user) = nullptr;
  void* user = nullptr;
};

struct HostVisitable {
  virtual ~HostVisitable() = default;
  virtual void Visit(const HostVisitCall& c, HostVisitable* parent) = 0;
  u32 flags = 0;   // the category word
  u32 handle = 0;  // the object's own handle (0: none)
};

// A target whose category word has a bit of the mask is reported, not
// entered (the cast and the report out of line).
[[gnu::noinline]] inline bool HostReportedAfterCast(HostVisitable* object, HostVisitable* target, const HostVisitCall& c) {
  if (c.callback != nullptr) c.callback(object, target, c.user);
  return true;
}
[[gnu::always_inline]] inline bool HostReportedByCategory(HostVisitable* object, HostVisitable* target,
                                                         const HostVisitCall& c) {
  if ((target->flags & c.mask & guest::members::kVisitMarks) == 0) [[likely]] return false;
  return HostReportedAfterCast(object, target, c);
}

// One nesting level of this thread's walk; past the cap a target is reported.
class HostVisitLevel {
 public:
  HostVisitLevel() : capped_(Depth() >= guest::members::kVisitNestingCap) {
    if (!capped_) ++Depth();
  }
  ~HostVisitLevel() {
    if (!capped_) --Depth();
  }
  HostVisitLevel(const HostVisitLevel&) = delete;
  HostVisitLevel& operator=(const HostVisitLevel&) = delete;
  void Enter(HostVisitable* object, HostVisitable* target, const HostVisitCall& c) {
    if (capped_) [[unlikely]] {
      if (c.callback != nullptr) c.callback(object, target, c.user);
      return;
    }
    target->Visit(c, object);
  }

 private:
  static u32& Depth() {
    thread_local u32 depth = 0;
    return depth;
  }
  bool capped_;
};

inline void HostVisitTarget(HostVisitable* object, HostVisitable* target, const HostVisitCall& c, bool test = true) {
  if (test && HostReportedByCategory(object, target, c)) return;
  HostVisitLevel level;
  level.Enter(object, target, c);
}

// The flagging self report: the callback, then the mask's marks on an object
// with a handle.
[[gnu::noinline]] inline void HostReportAndFlag(HostVisitable* object, HostVisitable* parent, const HostVisitCall& c) {
  if (c.callback != nullptr) c.callback(parent, object, c.user);
  if (object->handle != 0) object->flags |= c.mask & guest::core::kObjectMarks;
}

// The plain self report.
inline void HostReport(HostVisitable* object, HostVisitable* parent, const HostVisitCall& c) {
  if (c.callback != nullptr) c.callback(parent, object, c.user);
}

// A record that counts its visits.
struct HostCountingVisitable final : HostVisitable {
  u32 visits = 0;
  void Visit(const HostVisitCall&, HostVisitable*) override { ++visits; }
};

// A holder of a pointer array whose every element is entered (the array
// re-read for each), after the flagging self report.
struct HostArrayHolder final : HostVisitable {
  const std::vector<HostVisitable*>* array = nullptr;
  void Visit(const HostVisitCall& c, HostVisitable* parent) override {
    HostReportAndFlag(this, parent, c);
    HostVisitLevel level;
    for (size_t k = 0; k < array->size(); ++k) {
      HostVisitable* const target = (*array)[k];
      if (target != nullptr && !HostReportedByCategory(this, target, c)) level.Enter(this, target, c);
    }
  }
};

}  // namespace corvale::bench

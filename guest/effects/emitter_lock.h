#pragma once

// The stripe of the striped lock that an emitter's work runs under: entered
// for a key (the emitter, or the definition whose state it shares) and left
// when the holder goes.

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::effects {

// Holds the stripe from construction to destruction. The lock record lives in
// the frame that the holder opened before it.
class StripeHold {
 public:
  StripeHold(Guest& g, u32 record, u32 key) : g_(g), record_(record) {
    g.Call(objects::routine::StripedLockEnter, Ptr<objects::StripedLock>(record), key);
  }
  ~StripeHold() {
    const u32 stripe = g_.At(Ptr<objects::StripedLock>(record_)).stripe;
    g_.Call(platform::routine::RtlLeaveCriticalSection, guest::core::title::kStripeSections + core::kCriticalSectionSize * stripe);
  }
  StripeHold(const StripeHold&) = delete;
  StripeHold& operator=(const StripeHold&) = delete;

 private:
  Guest& g_;
  u32 record_;
};

}  // namespace corvale::guest::effects

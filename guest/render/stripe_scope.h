#pragma once

// A stripe of the title's striped lock, held for the life of the scope: the
// stripe the key object picks is entered on construction and left on every
// path out.

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::render {

class StripeScope {
 public:
  StripeScope(Guest& g, u32 key) : g_(g), frame_(g, sizeof(objects::StripedLock)), lock_(frame_.Locals()) {
    g_.Call(guest::objects::routine::StripedLockEnter, lock_, key);
  }
  ~StripeScope() {
    g_.Call(guest::platform::routine::RtlLeaveCriticalSection,
            guest::core::title::kStripeSections + core::kCriticalSectionSize * g_[lock_].stripe);
  }
  StripeScope(const StripeScope&) = delete;
  StripeScope& operator=(const StripeScope&) = delete;

 private:
  Guest& g_;
  GuestFrame frame_;
  Ptr<objects::StripedLock> lock_;
};

}  // namespace corvale::guest::render

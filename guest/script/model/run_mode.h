#pragma once

// Float evaluation held off for a scope: the script run mode word is lowered
// by one on entry and raised again on every way out.
#include "guest/core/title_data.h"
#include "guest/kit/guest.h"

namespace corvale::guest::script {

class RunModeHeld {
 public:
  explicit RunModeHeld(Guest& g) : g_(g) { Add(-1); }
  ~RunModeHeld() { Add(1); }
  RunModeHeld(const RunModeHeld&) = delete;
  RunModeHeld& operator=(const RunModeHeld&) = delete;

 private:
  void Add(s32 d) {
    g_.Write<u32>(guest::core::title::kScriptRunMode, g_.Read<u32>(guest::core::title::kScriptRunMode) + static_cast<u32>(d));
  }
  Guest& g_;
};

}  // namespace corvale::guest::script

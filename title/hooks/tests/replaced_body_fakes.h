#pragma once

// Fakes of the replaced bodies (replaced_body_fakes.cpp), linked into the
// hooks' tests in place of the image's stand-ins.

#include <functional>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::title::hooks::testing {

struct ReplacedBodyFakes {
  // What the pad-state wrapper does; by default it answers 1167.
  std::function<void(guest::PPCContext&, guest::u8*)> xinput;
  int xinput_calls = 0;
  std::vector<guest::u32> shown;  // r3 of every show op body call
  std::vector<guest::u32> hidden;
  std::vector<guest::u32> movies;  // r4 of every movie playback
  guest::u32 movie_result = 0;
  // What the saving-message hold does (by default nothing).
  std::function<void()> hold;
  int holds = 0;
  std::vector<guest::u32> save_ops;  // r3 of every save/profile op
  guest::u32 save_op_result = 0;
  std::vector<guest::u32> load_map_ops;
  std::vector<guest::u32> constant_ops;  // r3 of every constant op body call
  double constant_value = 0.0;          // its f1
  std::vector<guest::u32> var_reads;
  double var_value = 0.0;
  std::vector<double> var_writes;  // f1 of every write
};

// The fakes' state, reset by Reset().
ReplacedBodyFakes& Fakes();
void ResetFakes();

}  // namespace corvale::title::hooks::testing

#pragma once

// Fakes of the replaced bodies (replaced_body_fakes.cpp), linked into the
// hooks' tests in place of the image's stand-ins.

#include <functional>
#include <optional>
#include <vector>

#include "guest/kit/kit.h"
#include "runtime/kernel/platform_services.h"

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
  std::vector<guest::u32> focus_switches;  // r3 of every DG_YesNo focus switch
  std::vector<guest::u32> constant_ops;  // r3 of every constant op body call
  double constant_value = 0.0;          // its f1
  std::vector<guest::u32> var_reads;
  double var_value = 0.0;
  std::vector<double> var_writes;  // f1 of every write
};

// The fakes' state, reset by Reset().
ReplacedBodyFakes& Fakes();
void ResetFakes();

// The platform's pads for a pad-read test: user 0's pad when set, no other.
struct UserZeroPads final : qel::kernel::PadSource {
  std::optional<qel::kernel::PadReading> pad;
  std::optional<qel::kernel::PadReading> ReadPad(uint32_t user) override { return user == 0 ? pad : std::nullopt; }
  bool CanVibrate(uint32_t) override { return false; }
  void SetMotors(uint32_t, uint16_t, uint16_t) override {}
};

// Makes the pad read's body the image's: the console stand-in.
void UseConsolePadRead();

}  // namespace corvale::title::hooks::testing

#pragma once

// The float parameter record that the target and entry ops hand on: the
// title's default in its four arguments, then each argument the value of the
// entry of a counted pointer array (the default for an empty entry, one past
// the array's count, or no array), on the caller's guest stack.
#include "guest/kit/counted_array.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

class ArgumentFloats {
 public:
  static constexpr u32 kArguments = 4;

  ArgumentFloats(Guest& g, u32 elements) : frame_(g, sizeof(FloatParamRecord) + 16) {
    const float k = C0(g);
    const u32 zeros = frame_.Locals() + sizeof(FloatParamRecord);
    for (u32 b = 0; b < 16; b += 4) g.Write<u32>(zeros + b, 0);
    g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record()), k, k, k, k, zeros + 8, zeros);
    for (u32 i = 0; i < kArguments; ++i) {
      const u32 e = i < CountedArrayCount(g, elements) ? g.Read<u32>(elements + 4 * i) : 0;
      g.At<FloatParamRecord>(record()).params[i] = ValueOrUnset(g, e, k);
    }
  }
  ArgumentFloats(const ArgumentFloats&) = delete;
  ArgumentFloats& operator=(const ArgumentFloats&) = delete;

  u32 record() const { return frame_.Locals(); }

 private:
  GuestFrame frame_;
};

}  // namespace corvale::guest::script::ops

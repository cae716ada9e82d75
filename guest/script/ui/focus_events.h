#pragma once

// The records every focus-host event delivery passes, on the guest stack: an
// event-arguments record for the object the event is delivered for (five
// zero words and the byte +24 set), a float parameter record with the
// title's default float constant in its four arguments and zero vectors, and
// room for the event key.
#include "guest/core/title_data.h"
#include "guest/kit/fp.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

// The float record at `params`: its first argument `first`, the other three
// the default constant, its two values copied from the zero pair at `zeros`
// (16 bytes). While the initialiser's own body is bound its writes are made
// here, in the float mode the call would enter, and the zero pair, which the
// body would only copy, is not written.
inline void InitFocusFloatRecord(Guest& g, u32 params, u32 zeros, float first) {
  const float k = Neutral(g);
  if (g.RunsLinkedBody(guest::script::routine::FloatParamRecordInit)) [[likely]] {
    EnterScalarFloatMode(g.ctx);
    FloatParamRecord& r = g.At<FloatParamRecord>(params);
    r.Fill(k, first, k, k, k);
    for (u32 i = 0; i < 2; ++i) {
      r.value_a[i] = 0;
      r.value_b[i] = 0;
    }
    return;
  }
  g.Write<u64>(zeros, 0);
  g.Write<u64>(zeros + 8, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(params), first, k, k, k, zeros, zeros + 8);
}

class FocusEventRecords {
 public:
  static constexpr u32 kArgsSize = 32;  // a 28-byte record
  static constexpr u32 kParamsSize = (sizeof(FloatParamRecord) + 15) & ~15u;

  // The records for `target` (0: an arguments record of zeros).
  FocusEventRecords(Guest& g, u32 target) : g_(g), frame_(g, kArgsSize + kParamsSize + 8 + 16) {
    args = frame_.Locals();
    params = args + kArgsSize;
    key = params + kParamsSize;
    zeros = key + 8;
    for (u32 offset = 0; offset < kArgsSize; offset += 4) g.Write<u32>(args + offset, 0);
    g.Write<u32>(args, target);
    g.Write<u8>(args + 24, 1);
    Params(Neutral(g));
  }
  FocusEventRecords(const FocusEventRecords&) = delete;
  FocusEventRecords& operator=(const FocusEventRecords&) = delete;

  // The float record again, its first argument `first` and the other three
  // the default constant.
  void Params(float first) { InitFocusFloatRecord(g_, params, zeros, first); }
  // The key of event `code` for the current session's world; returns its
  // address.
  u32 Key(u32 code) {
    return g_.Call(guest::script::routine::AttachWorldPrimaryObject, key, g_.Read<u32>(guest::core::title::kCurrentSession), code);
  }

  u32 args = 0, params = 0, key = 0, zeros = 0;

 private:
  Guest& g_;
  GuestFrame frame_;
};

// A default float parameter record alone, for the calls that take no event
// arguments.
class DefaultFloatRecord {
 public:
  explicit DefaultFloatRecord(Guest& g) : frame_(g, FocusEventRecords::kParamsSize + 16) {
    params = frame_.Locals();
    InitFocusFloatRecord(g, params, params + FocusEventRecords::kParamsSize, Neutral(g));
  }
  DefaultFloatRecord(const DefaultFloatRecord&) = delete;
  DefaultFloatRecord& operator=(const DefaultFloatRecord&) = delete;

  u32 params = 0;

 private:
  GuestFrame frame_;
};

}  // namespace corvale::guest::script::ui

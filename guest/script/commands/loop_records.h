#pragma once

// The loop record the for-each commands hand their bodies: the status record
// of the current evaluation frame, its current-loop-object word saved at the
// start and put back at the end, and the loop's float result.
#include "guest/kit/kit.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

struct LoopRecord {
  be<u32> status;      // the status record, 0 outside a frame
  be<u32> saved_loop;  // the status record's loop object at the start
  be<float> result;
};
GUEST_SIZE(LoopRecord, 12);

// Status record words: the bits that stop a run (0x1, 0x2) and go on with
// the next loop object (0x4); the current loop object; the slots.
inline constexpr u32 kStatusStopBits = 0x2, kStatusContinueBit = 0x4;
inline constexpr u32 kStatusLoopObject = 44;
inline constexpr u32 kStatusSlots = 48;

// A loop record on the guest stack for one run. Outside any evaluation
// frame there is no status record: `active()` is false, the body is never
// run and nothing is written.
class LoopScope {
 public:
  explicit LoopScope(Guest& g) : g_(g), frame_(g, sizeof(LoopRecord)) {
    const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
    status_ = head != 0 ? g.Read<u32>(head + 16) : 0;
    g.Write<u32>(record() + offsetof(LoopRecord, status), status_);
    g.Write<u32>(record() + offsetof(LoopRecord, saved_loop), status_ != 0 ? g.Read<u32>(status_ + kStatusLoopObject) : 0);
    g.Write<float>(record() + offsetof(LoopRecord, result), K0(g));
  }
  // The loop object put back; the stop bit 0x2 and the continue bit cleared
  // (0x1 stays as the body left it).
  ~LoopScope() {
    if (status_ == 0) return;
    g_.Write<u32>(status_ + kStatusLoopObject, g_.Read<u32>(record() + offsetof(LoopRecord, saved_loop)));
    g_.Write<u32>(status_, g_.Read<u32>(status_) & ~(kStatusStopBits | kStatusContinueBit));
  }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;

  bool active() const { return status_ != 0; }
  u32 record() const { return frame_.Locals(); }
  u32 status() const { return status_; }
  float result() const { return g_.Read<float>(record() + offsetof(LoopRecord, result)); }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 status_ = 0;
};

}  // namespace corvale::guest::script::commands

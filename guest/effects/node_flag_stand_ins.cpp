// Host functions for the effect definitions' routines that the element
// layer's scene routines call and whose guest addresses are not known.
#include "guest/effects/node_flag_stand_ins.h"

#include <fmt/format.h>

#include "guest/kit/log_once.h"

namespace corvale::guest::effects {

namespace {

constexpr u32 kNodeFlags = 116;

void Note(std::string line) {
  if (node_flag_stand_in_calls != nullptr) node_flag_stand_in_calls->push_back(std::move(line));
}

}  // namespace

void SetNodeFlagBits(Guest& g, u32 node, u32 set, u32 clear) {
  const u8 old = g.Read<u8>(node + kNodeFlags);
  const u8 now = static_cast<u8>((old | set) & ~clear);
  Note(fmt::format("SetNodeFlagBits set {} clear {}", set, clear));
  if (now == old) return;
  g.Write<u8>(node + kNodeFlags, now);
  if (((old ^ now) & 1) != 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a node's enter and leave work is not run yet");
  }
}

void ApplyFloatPair(Guest& g, u32 draw, u32 pair) {
  GUEST_LOG_ONCE(kWarning, "corvale: a draw object's evaluated float pair is not applied yet");
  Note(fmt::format("ApplyFloatPair scratch word {:X} ({}, {})", g.Read<u32>(draw + 104), g.Read<float>(pair), g.Read<float>(pair + 4)));
}

}  // namespace corvale::guest::effects

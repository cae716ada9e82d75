// Host functions for the renderable classes', spatial nodes' and effect
// definitions' routines that the element layer's scene routines call and
// whose guest addresses are not known. What their callers rely on is done;
// the rest is logged once.
#include "guest/script/scene_neighbour_stand_ins.h"

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kNodeObject = 32, kNodeMatrix = 48, kNodeFlags = 116;

// Without a list set, the line is dropped. The list pointer is thread-local, so a list set on one
// thread receives only the calls made on that thread.
void Note(std::string line) {
  if (scene_stand_in_calls != nullptr) scene_stand_in_calls->push_back(std::move(line));
}

}  // namespace

void SetNodeMatrix(Guest& g, u32 node, u32 matrix) {
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(node + kNodeMatrix + i, g.Read<u32>(matrix + i));
  if (g.Read<u32>(node + kNodeObject) != 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a node's matrix is not passed on to the object it names yet");
  }
  Note("SetNodeMatrix");
}

void SetNodeFlagBits(Guest& g, u32 node, u32 set, u32 clear) {
  const u8 old = g.Read<u8>(node + kNodeFlags);
  // Clear is applied last and wins over set for a bit in both masks. With old 0x05, set 0x02 and
  // clear 0x03, the result is 0x07 & ~0x03 = 0x04. The cast drops mask bits above the low eight.
  const u8 now = static_cast<u8>((old | set) & ~clear);
  Note(fmt::format("SetNodeFlagBits set {} clear {}", set, clear));
  // The call is noted before this return, so one that changes nothing is still recorded but does
  // not write the byte.
  if (now == old) return;
  g.Write<u8>(node + kNodeFlags, now);
  // The XOR leaves bit 0 set only when that bit flipped. Changes to the other flag bits pass
  // without the warning.
  if (((old ^ now) & 1) != 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a node's enter and leave work is not run yet");
  }
}

void DrawBarSegment(Guest& g, u32 draw, u32 a, u32 b, u32 matrix, u32 zero, u32 pair, float thickness) {
  GUEST_LOG_ONCE(kWarning, "corvale: a meter's bar segments are not drawn yet");
  std::string line = fmt::format("DrawBarSegment {:X} {:X} {:X} {} thickness {} scratch ({}, {}) word {:X}", a, b, matrix,
                                 zero, thickness, g.Read<float>(draw + 88), g.Read<float>(draw + 92),
                                 g.Read<u32>(draw + 104));
  // A pair address of 0 means no pair and is not read. ApplyFloatPair has no such case and reads
  // its pair on every call.
  if (pair != 0) line += fmt::format(" pair ({}, {})", g.Read<float>(pair), g.Read<float>(pair + 4));
  Note(std::move(line));
}

void ApplyFloatPair(Guest& g, u32 draw, u32 pair) {
  GUEST_LOG_ONCE(kWarning, "corvale: a draw object's evaluated float pair is not applied yet");
  Note(fmt::format("ApplyFloatPair scratch word {:X} ({}, {})", g.Read<u32>(draw + 104), g.Read<float>(pair),
                   g.Read<float>(pair + 4)));
}

void DrawScratchObjectConstruct(Guest& g, u32 object, u32 zero) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), zero);
  // Clears the six words from +88 to +108, after the base construction. DrawBarSegment and
  // ApplyFloatPair read +104 of their draw object, and the former also +88 and +92, so these must
  // hold defined values first.
  for (u32 at = 88; at < kDrawScratchObjectBytes; at += 4) g.Write<u32>(object + at, 0);
}

void TransformViewPoint(Guest& g, u32 view, u32 point, u32 record) {
  GUEST_LOG_ONCE(kWarning, "corvale: a point is not carried into a view's space yet; it is taken as it is");
  g.Write<u32>(record, g.Read<u32>(point));
  g.Write<u32>(record + 4, g.Read<u32>(point + 4));
  g.Write<u32>(record + 8, 0);
  g.Write<u32>(record + 12, 0);
  Note(fmt::format("TransformViewPoint {:X}", view));
}

}  // namespace corvale::guest::script

// The per-pad state blocks, the controller counter, the control option
// records with the control-code map, and the pad and snapshot copies.
#include <algorithm>
#include <cstring>
#include <span>

#include "guest/objects/objects_engine.h"
#include "guest/objects/objects_internal.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

void PadStateBlock::Init(Guest& g, u32 record) {
  PadStateBlock& block = g.At(Ptr<PadStateBlock>(record));
  std::memset(block.block, 0, sizeof(block.block));
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  block.word_2064 = 41;
  block.byte_2068 = 1;
  block.byte_2069 = 0;
  block.byte_2070 = 0;
  block.word_2072 = 0;
  block.word_2076 = 0;
  block.byte_2080 = 1;
  block.byte_2081 = 0;
  block.byte_2082 = 0;
  block.value_2088 = zero;
  block.value_2092 = zero;
  block.value_2100 = zero;
  block.counter = 0;
  block.word_2104 = 0;
  block.word_2108 = 0;
}
GUEST_FUNCTION(0x820A2438, PadStateBlock::Init);

// Index -1 (any negative) asks for the smallest counter of the first array's
// four records. The arrays hold four records: an index of 4 or more names
// none and writes nothing.
void GetControllerCounter(Guest& g, u32 out, s32 index) {
  const auto counter = [&](u32 i) {
    return g.Read<s32>(guest::core::title::kControllerStates + sizeof(PadStateBlock) * i + offsetof(PadStateBlock, counter));
  };
  if (index < 0) {
    s32 least = 0x7FFFFFFF;
    for (u32 i = 0; i < PadStateBlock::kCount; ++i) least = std::min(least, counter(i));
    g.Write<s32>(out, least);
  } else if (static_cast<u32>(index) < PadStateBlock::kCount) {
    g.Write<s32>(out, counter(static_cast<u32>(index)));
  }
}
GUEST_FUNCTION(0x820A23E0, GetControllerCounter);

// ---------------------------------------------------------------------------
// Control option records and pad record copies

namespace {

// The fields after a leading block, as byte spans; the alignment bytes
// between them are not copied.
constexpr ByteSpan kPadStateFields[] = {{offsetof(PadStateBlock, word_2064), offsetof(PadStateBlock, unused_2071)},
                                        {offsetof(PadStateBlock, word_2072), offsetof(PadStateBlock, unused_2083)},
                                        {offsetof(PadStateBlock, word_2084), sizeof(PadStateBlock)}};
constexpr ByteSpan kControlSnapshotFields[] = {{120, 184}};

u32 CopyBlockAndFields(Guest& g, u32 destination, u32 source, u32 block, std::span<const ByteSpan> fields) {
  g.Call(guest::console::routine::CopyMemory, destination, source, block);
  CopySpans(g, destination, source, fields);
  return destination;
}

}  // namespace

u32 PadStateBlock::CopyFrom(Guest& g, u32 destination, u32 source) {
  return CopyBlockAndFields(g, destination, source, offsetof(PadStateBlock, word_2064), kPadStateFields);
}
GUEST_FUNCTION(0x820A24C0, PadStateBlock::CopyFrom);

u32 ControlSnapshot::CopyFrom(Guest& g, u32 destination, u32 source) {
  return CopyBlockAndFields(g, destination, source, kBlock, kControlSnapshotFields);
}
GUEST_FUNCTION(0x820A26B0, ControlSnapshot::CopyFrom);

void ResetControlOptionRecords(Guest& g) {
  for (const u32 record : {guest::core::title::kControlOptionsA, guest::core::title::kControlOptionsB}) {
    g.Call(guest::console::routine::FillMemory, record, 0u, u32{offsetof(ControlOptionRecord, byte_2568)});
    ControlOptionRecord& options = g.At(Ptr<ControlOptionRecord>(record));
    options.byte_2568 = 0;
    options.byte_2569 = 1;
    options.byte_2570 = 0;
    options.word_2572 = 0;
  }
}
GUEST_FUNCTION(0x820A2588, ResetControlOptionRecords);

// Codes outside the map are the caller's to avoid; the map's length is title
// data.
u32 MapControlCode(Guest& g, s32 code) {
  const ControlOptionRecord& options = g.At(Ptr<ControlOptionRecord>(guest::core::title::kControlOptionsA));
  u32 column = options.option_a != 0 ? 1 : 0;
  if (code >= 24 && code <= 49) column ^= options.option_b != 0 ? 1 : 0;
  if (code >= 88 && code <= 104 && options.option_c == 0) return 0;
  return g.Read<u8>(guest::core::title::kControlCodeMap + 2 * static_cast<u32>(code) + column);
}
GUEST_FUNCTION(0x820A2620, MapControlCode);

}  // namespace corvale::guest::objects

// The camera stack body: its constructor, its copy and the bit-stream form
// of the body and of a camera entry; least forms of the coders of the parts
// that other libraries own.
#include "guest/script/flow/camera_stack_body.h"

#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/state_records.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"

namespace corvale::guest::script::flow {

using namespace camera_body;

namespace {

// The parameter records take the defaults of the script's float records: A
// the default (zero), B one and C the flat damping.
constexpr u32 kConstantA = guest::core::title::kFloatZero;
constexpr u32 kConstantB = guest::core::title::kFloatOne;
constexpr u32 kConstantC = guest::core::title::kFlatDamping;

constexpr u32 kZeroWords[] = {3728, 3732};
constexpr u32 kWordA = 3504, kWordB = 3508, kFloatA = 3512, kGeneralWord = 4080;
constexpr u32 kObjectA = 3728, kObjectB = 3732, kObjectC = 5136, kObjectD = 6176;
constexpr u32 kFlagA = 4534, kFlagB = 4535;
// The first camera view: the float that travels, its rows, its view block
// and its world matrix.
constexpr u32 kViewFloat = 4604, kViewRows = kFirstView + 32, kViewBlock = kFirstView + 616;
constexpr u32 kViewWorldMatrix = 240;
constexpr u32 kViewSize = 812;
constexpr u32 kBodyVectorA = 0, kBodyVectorB = 16, kBodyAngles = 16;

// A camera entry's fields.
constexpr u32 kEntryWord = 0, kEntryFlagA = 4, kEntryFlagB = 5;
constexpr u32 kEntryVectors[] = {16, 32, 48, 64};
constexpr u32 kEntryShortA = 80, kEntryShortB = 84, kEntryBlock = 96, kEntrySub = 160;
constexpr u32 kEntryTravelA = 48, kEntryTravelB = 64;

// Blocks are written in place with the groups, in offset order, so that the
// constructor's order of stores follows the body's layout.
constexpr u32 kConstructOrder[] = {3516, 3540, 3564, 3588, 3616, 3680, 3704, 3728, 3744, 3808, 3872, 3936, 3960, 3984, 4016};

float K(const Guest& g, u32 address) { return g.Read<float>(address); }

void DefaultGroup(Guest& g, u32 at) {
  const float a = K(g, kConstantA), b = K(g, kConstantB), c = K(g, kConstantC);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(at + 4 * i, a);
  g.Write<float>(at + 12, b);
  g.Write<float>(at + 16, b);
  g.Write<float>(at + 20, c);
}

void DefaultBlock(Guest& g, u32 at) {
  const float a = K(g, kConstantA), b = K(g, kConstantB), c = K(g, kConstantC);
  for (u32 i = 0; i < 3; ++i) {
    g.Write<float>(at + 4 * i, a);
    g.Write<float>(at + 16 + 4 * i, a);
  }
  g.Write<float>(at + 48, b);
  g.Write<float>(at + 52, b);
  g.Write<float>(at + 56, c);
}

void CopyBytes(Guest& g, u32 destination, u32 source, u32 size) {
  for (u32 i = 0; i < size; ++i) g.Write<u8>(destination + i, g.Read<u8>(source + i));
}

void WriteU32(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(at), 32, u8{1}); }
void ReadU32(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamReadU32, stream, at, 32, u8{1}); }
// The 16-bit form (`WriteBitU16` and its reader) is the signed coder in
// width 32 with compact coding.
void WriteShort(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamWriteS32, stream, g.Read<s32>(at), 32, u8{1}); }
void ReadShort(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamReadS32, stream, at, 32, u8{1}); }
void WriteFloat(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(at), u8{1}); }
void ReadFloat(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamReadFloat, stream, at, u8{1}); }
void WriteBit(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamPutBit, stream, g.Read<u8>(at)); }
// Single bits come through the capacity-bounded reader, so a stream that
// ends early reads zeros.
void ReadBit(Guest& g, u32 stream, u32 at) { g.Write<u8>(at, static_cast<u8>(TakeBit(g, stream))); }
void WriteRef(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamWriteObjectRef, at, stream); }
void ReadRef(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamReadObjectRef, at, stream); }

// A vector of three floats; a group is two of them (+0, +12), a block four
// (+0, +16, +32, +48).
template <bool kWrite>
void Vector(Guest& g, u32 stream, u32 at) {
  for (u32 i = 0; i < 3; ++i) kWrite ? WriteFloat(g, stream, at + 4 * i) : ReadFloat(g, stream, at + 4 * i);
}
template <bool kWrite>
void Group(Guest& g, u32 stream, u32 at) {
  Vector<kWrite>(g, stream, at);
  Vector<kWrite>(g, stream, at + 12);
}
template <bool kWrite>
void Block(Guest& g, u32 stream, u32 at) {
  for (u32 i = 0; i < 4; ++i) Vector<kWrite>(g, stream, at + 16 * i);
}

template <bool kWrite>
void Entry(Guest& g, u32 entry, u32 stream) {
  kWrite ? WriteShort(g, stream, entry + kEntryWord) : ReadShort(g, stream, entry + kEntryWord);
  for (const u32 at : {kEntryFlagA, kEntryFlagB}) kWrite ? WriteBit(g, stream, entry + at) : ReadBit(g, stream, entry + at);
  for (const u32 at : kEntryVectors) Vector<kWrite>(g, stream, entry + at);
  for (const u32 at : {kEntryShortA, kEntryShortB}) kWrite ? WriteShort(g, stream, entry + at) : ReadShort(g, stream, entry + at);
  Block<kWrite>(g, stream, entry + kEntryBlock);
  kWrite ? SyncStateRecordWriteBits(g, entry + kEntrySub, stream) : SyncStateRecordReadBits(g, entry + kEntrySub, stream);
}

// The stream's sequence up to the first view's float; the read also keeps
// each general group's first float among the derived values.
template <bool kWrite>
void Parameters(Guest& g, u32 body, u32 stream) {
  auto word = [&](u32 at) { kWrite ? WriteU32(g, stream, body + at) : ReadU32(g, stream, body + at); };
  auto ref = [&](u32 at) { kWrite ? WriteRef(g, stream, body + at) : ReadRef(g, stream, body + at); };
  auto group = [&](u32 at) { Group<kWrite>(g, stream, body + at); };
  auto block = [&](u32 at) { Block<kWrite>(g, stream, body + at); };
  word(kWordA);
  word(kWordB);
  kWrite ? WriteFloat(g, stream, body + kFloatA) : ReadFloat(g, stream, body + kFloatA);
  for (const u32 at : {3516u, 3540u, 3564u, 3588u}) group(at);
  block(3616);
  group(3680);
  for (const u32 at : {3744u, 3808u, 3872u}) block(at);
  for (const u32 at : {3936u, 3960u, 3984u}) group(at);
  block(4016);
  word(kGeneralWord);
  ref(kObjectC);
  for (u32 k = 0; k < kGeneralCount; ++k) {
    const u32 at = kGeneralGroups + kGroupSize * k;
    group(at);
    if (!kWrite) g.Write<float>(body + kGeneralValues + 4 * k, g.Read<float>(body + at));
  }
  group(3704);
  ref(kObjectA);
  ref(kObjectB);
  kWrite ? WriteFloat(g, stream, body + kViewFloat) : ReadFloat(g, stream, body + kViewFloat);
}

}  // namespace

void CameraStackBodyConstruct(Guest& g, u32 body) {
  for (u32 i = 0; i < kEntrySlots; ++i) g.Call(guest::script::routine::InitFloatRecordWithSub, body + kEntries + kEntrySize * i);
  for (const u32 at : kConstructOrder) {
    if (std::find(std::begin(kZeroWords), std::end(kZeroWords), at) != std::end(kZeroWords)) {
      for (const u32 w : kZeroWords) g.Write<u32>(body + w, 0);
    } else if (std::find(std::begin(kBlocks), std::end(kBlocks), at) != std::end(kBlocks)) {
      DefaultBlock(g, body + at);
    } else {
      DefaultGroup(g, body + at);
    }
  }
  for (u32 k = 0; k < kGeneralCount; ++k) DefaultGroup(g, body + kGeneralGroups + kGroupSize * k);
  g.Call(guest::render::routine::CameraViewReset, body + kFirstView);
  g.Call(guest::render::routine::CameraViewReset, body + kSecondView);
  g.Write<u32>(body + kObjectD, 0);
  g.Call(guest::script::routine::ConstructElementManager, body + kClass237, 0u, 0u);
  // The body's final reset step is the stack record's reset.
  g.Call(guest::script::routine::CameraStackRecordReset, body);
}

void CameraStackBodyWriteBits(Guest& g, u32 body, u32 stream) {
  Parameters<true>(g, body, stream);
  WriteBit(g, stream, body + kFlagA);
  WriteBit(g, stream, body + kFlagB);
  // The view block is the first view's linked slot set; its eight slots travel.
  g.Call(guest::render::routine::LinkedSlotSetWriteSlots, body + kViewBlock, Ptr<core::BitStream>(stream));
  // Only entries 0..5 exist: a count of 0 sends the first, one above six the last.
  const u32 count = std::clamp<u32>(g.Read<u32>(body + kEntryCount), 1, kEntrySlots);
  CameraEntryWriteBits(g, body + kEntries + kEntrySize * (count - 1), stream);
  WriteRef(g, stream, body + kObjectD);
  // The element manager travels as its attached-element ring.
  g.Call(guest::script::routine::WriteAttachedElements, body + kClass237, stream);
}

void CameraStackBodyReadBits(Guest& g, u32 body, u32 stream) {
  Parameters<false>(g, body, stream);
  g.Call(guest::render::routine::SetTransform, body + kFirstView, body + kViewRows);
  ReadBit(g, stream, body + kFlagA);
  ReadBit(g, stream, body + kFlagB);
  g.Write<u8>(body + kReceivedMark, 1);
  g.Call(guest::render::routine::LinkedSlotSetReadSlots, body + kViewBlock, Ptr<core::BitStream>(stream));
  const u32 entry = body + kEntries;
  CameraEntryReadBits(g, entry, stream);
  CopyBytes(g, body + kBodyVectorA, entry + kEntryTravelA, 16);
  CopyBytes(g, body + kBodyVectorB, entry + kEntryTravelB, 16);
  ReadRef(g, stream, body + kObjectD);
  g.Call(guest::script::routine::ReadAttachedElements, body + kClass237, stream);

  // The rotation fills rows 0..2 only; the matrix starts from the view's
  // own world matrix so that its position row stays what it was.
  GuestFrame frame(g, 64);
  const u32 matrix = frame.Locals();
  CopyBytes(g, matrix, body + kFirstView + kViewWorldMatrix, 64);
  g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g.Read<float>(body + kBodyAngles), g.Read<float>(body + kBodyAngles + 4),
         g.Read<float>(body + kBodyAngles + 8));
  g.Call(guest::render::routine::SetWorldMatrix, body + kFirstView, matrix, u8{1});
}

void CameraEntryWriteBits(Guest& g, u32 entry, u32 stream) { Entry<true>(g, entry, stream); }
void CameraEntryReadBits(Guest& g, u32 entry, u32 stream) { Entry<false>(g, entry, stream); }

}  // namespace corvale::guest::script::flow

// The owner placement and part-state reader: the owner is moved first, then
// every present part's placement and vectors go into its state record.
#include "guest/script/services/part_states.h"

#include <cstring>

#include "guest/core/objects.h"
#include "guest/script/services/sync.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

using namespace part_state;

constexpr u32 kOwner = 4;
constexpr u32 kSpatialNode = 176;
constexpr u32 kMatrixSize = 64;
constexpr u32 kVectorSize = 16;
// Bit 0x01 is in this mask and is set again by `kUpdatedFlag`, so in effect 0x80 and 0x20 go and
// 0x01 stays: 0xFF becomes 0x5F.
constexpr u32 kClearedFlags = 0xA1;
constexpr u32 kUpdatedFlag = 0x01;

struct Bits {
  s32 integer, fraction;
};
constexpr Bits kTranslationBits{14, 11};
constexpr Bits kRowBits{9, 2};
constexpr Bits kVectorBits{12, 10};

void ReadVec3(Guest& g, u32 out, u32 stream, Bits bits, u8 packing) {
  g.Call(guest::script::routine::BitSyncReadVec3, out, stream, bits.integer, bits.fraction, packing);
}

// A placement: the translation into row 3, the orientation into rows 0..2.
void ReadPlacement(Guest& g, u32 matrix, u32 stream, u8 packing) {
  // The translation comes before the orientation in the stream, so these two reads cannot change
  // places.
  ReadVec3(g, matrix + kTranslation, stream, kTranslationBits, packing);
  g.Call(guest::script::routine::BitSyncReadMatrix3, matrix, stream, kRowBits.integer, kRowBits.fraction, packing);
}

// One title constant goes into three consecutive words, copied as raw bits; a fourth word is left
// untouched.
void FillGroup(Guest& g, u32 at, u32 constant) {
  const u32 value = g.Read<u32>(constant);
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(at + 4 * i, value);
}

}  // namespace

// Every part record is read whether or not the render object, the part or
// its state record exists, so that the stream stays in step; a missing one
// only skips the writes.
void ReadOwnerPlacementAndParts(Guest& g, u32 element, u32 stream, u8 full_precision) {
  // A clear first bit ends the message: neither the owner nor a part changes.
  if (TakeBit(g, stream) == 0) return;
  // This bit comes ahead of the placement in the stream, but it is applied only after all parts.
  const u32 flag_a = TakeBit(g, stream);
  const u8 packing = full_precision == 0 ? 1 : 0;
  // The 112 bytes hold the matrix at 0, the two vectors at 64 and 80 and the count word at 96.
  GuestFrame frame(g, kMatrixSize + 2 * kVectorSize + 16);
  const u32 matrix = frame.Locals();
  const u32 first = matrix + kMatrixSize;
  const u32 second = first + kVectorSize;
  const u32 count_word = second + kVectorSize;
  // Whole 64-byte and 16-byte blocks are copied into the state records below, so words that no
  // reader fills must not hold leftovers of the stack.
  std::memset(g.Host(matrix), 0, kMatrixSize + 2 * kVectorSize + 16);
  ReadPlacement(g, matrix, stream, packing);
  const u32 owner = g.Read<u32>(element + kOwner);
  // The owner has to take its matrix now, because the part loop reads into the same memory.
  g.Call(guest::script::routine::RefreshLinkedObjects, owner, matrix, 1u, u32{packing});
  const u32 render = g.Call(guest::effects::routine::Class563DynamicCast,
                            g.Call(guest::render::routine::GetSlotObject, g.Read<u32>(owner + kSpatialNode)));
  // The count is read with 8 bits, so the loop runs at most 255 times.
  g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(stream), count_word, 8, u8{1});
  const u32 count = g.Read<u32>(count_word);
  for (u32 i = 0; i < count; ++i) {
    // An absent part takes one bit but still uses up its index: the bits 1, 0, 1 address parts 0
    // and 2.
    if (TakeBit(g, stream) == 0) continue;
    ReadPlacement(g, matrix, stream, packing);
    ReadVec3(g, first, stream, kVectorBits, packing);
    ReadVec3(g, second, stream, kVectorBits, packing);
    if (render == 0) continue;
    const u32 part = g.CallVirtual<u32>(render, kPartSlot, i);
    if (part == 0) continue;
    const u32 state = g.Read<u32>(part + kStateOfPart);
    if (state == 0) continue;
    std::memcpy(g.Host(state), g.Host(matrix), kMatrixSize);
    std::memcpy(g.Host(state + kFirstVector), g.Host(first), kVectorSize);
    std::memcpy(g.Host(state + kSecondVector), g.Host(second), kVectorSize);
    FillGroup(g, state + kLowGroup, guest::core::title::kBoxEmptyMin);
    FillGroup(g, state + kHighGroup, guest::core::title::kBoxHigh);
    g.Call(guest::effects::routine::VmxObjectUpdate, state, u8{0});
    // Written after the update call, so the flags end in this state whatever the update leaves in
    // them.
    g.Write<u32>(state + kFlags, (g.Read<u32>(state + kFlags) & ~kClearedFlags) | kUpdatedFlag);
  }
  if (render != 0) g.CallVirtual(render, kFlagASlot, flag_a, 1u);
  // This bit follows the last part record, so it can be read only after the loop, and it is taken
  // even without a render object.
  const u32 flag_b = TakeBit(g, stream);
  if (render != 0) g.CallVirtual(render, kFlagBSlot, flag_b, 1u);
}

}  // namespace corvale::guest::script

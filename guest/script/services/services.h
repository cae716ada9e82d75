#pragma once

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/script/title_data.h"

// Numeric and array routines of the script block: the nearest non-negative
// root of a quadratic, heading and pitch of a direction, the unit-row test
// and the scaled rotation matrix, the rotation of a word range and the
// counted array of 8-byte pairs.
namespace corvale::guest::script {

u8 SmallestNonNegativeRoot(Guest& g, float a, float b, float c, u32 out);
void DirectionToAngles(Guest& g, u32 record, u32 heading, u32 pitch);
u8 MatrixRowsNeedNormalising(Guest& g, u32 matrix, float tolerance);
void BuildScaledRotationMatrix(Guest& g, u32 out, u32 position, u32 angles, u32 scales);
void RotateWordRange(Guest& g, u32 words, s32 first, s32 middle, s32 last);
u32 NewPairArray(Guest& g, u32 owner, s32 count);

// Places an object of `size` bytes in a message arena (the used count at
// +1200) at the arena plus `first` plus the used count, writes its virtual
// table and advances the count; 0 (logged once) when it would reach the count.
u32 PlaceInArena(Guest& g, u32 arena, u32 first, u32 size, u32 vtable);

// Runs the float element of a holder with the service area's arguments (the
// object and a second object) and a run record whose four floats are the
// neutral constant.
float EvaluateForObjects(Guest& g, u32 holder, u32 object, u32 second);

inline constexpr s32 kPadEntries = 4;
inline constexpr u32 kTickEntrySize = 2116;

// Record sizes and places.
inline constexpr u32 kFloatRecordWithSubSize = 572;
inline constexpr u32 kFloatSubRecordOffset = 160;
inline constexpr u32 kFloatSubRecordSize = 368;
inline constexpr u32 kMatrixParamRecordSize = 162;
inline constexpr u32 kTableRecordSize = 200;

// An owner of tag objects: its inline tag area, then the offset word of the
// last tag placed.
struct TagOwner {
  u8 tags[1200];
  be<u32> tag_offset;
};
GUEST_OFFSET(TagOwner, tag_offset, 1200);

// The memory configuration (session limits): the words its constructor sets,
// the ones DeriveSessionLimits works out from them, and the main save file's
// size.
struct MemoryConfig {
  be<u32> vtable;
  be<u32> word4;
  be<u32> limit8;
  be<u32> limit12;
  be<u32> count16;
  be<u32> scaled20;  // count16 times the platform factor
  be<u32> limit24;
  be<u32> limit28;
  be<u32> count32;
  be<u32> scaled36;  // count32 times the platform factor
  be<u32> size40;
  be<u32> size44;
  be<u32> size48;
  be<u32> word52;
  be<u32> word56;
  be<u32> size60;
  be<u32> size64;
  be<u32> size68;
  be<u32> word72;
  be<u32> word76;
  be<u32> count80;
  be<u32> scaled84;
  be<u32> scaled88;
  be<u32> factor;
  be<u32> scaled96;
  be<u32> size100;
  be<u32> size104;
  be<u32> size108;
  be<u32> size112;
  be<u32> main_file_size;
};
GUEST_SIZE(MemoryConfig, 120);
GUEST_OFFSET(MemoryConfig, limit8, 8);
GUEST_OFFSET(MemoryConfig, count16, 16);
GUEST_OFFSET(MemoryConfig, size40, 40);
GUEST_OFFSET(MemoryConfig, size60, 60);
GUEST_OFFSET(MemoryConfig, count80, 80);
GUEST_OFFSET(MemoryConfig, factor, 92);
GUEST_OFFSET(MemoryConfig, size100, 100);
GUEST_OFFSET(MemoryConfig, main_file_size, 116);

namespace title {
inline constexpr u32 kFloatLevels[5] = {0x820052C8, guest::core::title::kFloatMinusOne, guest::core::title::kReflection, 0x8200944C, guest::script::title::kClass513Default};
}  // namespace title

}  // namespace corvale::guest::script

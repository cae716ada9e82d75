#pragma once

#include "guest/kit/kit.h"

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

// The owner's inline tag area ends before its offset word at +1200.
inline constexpr u32 kTagOffsetWord = 1200;

namespace title {
inline constexpr u32 kFloatLevels[5] = {0x820052C8, 0x820019A4, 0x82001F28, 0x8200944C, 0x82009448};
}  // namespace title

}  // namespace corvale::guest::script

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

namespace address {
inline constexpr u32 kSmallestNonNegativeRoot = 0x82170090;
inline constexpr u32 kDirectionToAngles = 0x82170128;
inline constexpr u32 kMatrixRowsNeedNormalising = 0x82170198;
inline constexpr u32 kBuildScaledRotationMatrix = 0x82170258;
inline constexpr u32 kRotateWordRange = 0x8216FF18;
inline constexpr u32 kNewPairArray = 0x8216FEA0;

// Record initialisers.
inline constexpr u32 kInitFloatRecordWithSub = 0x82172358;  // (record)
inline constexpr u32 kInitFloatSubRecord = 0x82170E80;      // (sub-record)
inline constexpr u32 kResetFloatRecordWithVectors = 0x82172A60;  // (unused, record, vector a, vector b)
inline constexpr u32 kInitMatrixParamRecord = 0x82173360;   // (record)
inline constexpr u32 kClearTableRecord = 0x82171938;        // (record)

// Small value classes.
inline constexpr u32 kKeyedObjectConstruct = 0x82170BC0;        // (object, owner) -> object
inline constexpr u32 kPairedKeyObjectConstruct = 0x821734D8;    // (object, pair, pair, 16 bytes, word)
inline constexpr u32 kElementArrayHolderConstruct = 0x82173DC0;  // (object, owner) -> object
inline constexpr u32 kElementArrayHolderDestroy = 0x82173E40;   // (object) -> object
inline constexpr u32 kElementArrayHolderAssign = 0x82173E90;    // (destination, source) -> destination
inline constexpr u32 kOwnedPtrHolderDeletingDestructor = 0x821740A8;  // (object, flags) -> object
inline constexpr u32 kEmplaceTagObject = 0x82173548;            // (owner) -> tag object or 0
}  // namespace address

// Record sizes and places.
inline constexpr u32 kFloatRecordWithSubSize = 572;
inline constexpr u32 kFloatSubRecordOffset = 160;
inline constexpr u32 kFloatSubRecordSize = 368;
inline constexpr u32 kMatrixParamRecordSize = 162;
inline constexpr u32 kTableRecordSize = 200;

// The owner's inline tag area ends before its offset word at +1200.
inline constexpr u32 kTagOffsetWord = 1200;

namespace title {
inline constexpr u32 kRadiansToAngle = 0x820019B0;  // f32
inline constexpr u32 kHeadingThreshold = 0x820019B8;
inline constexpr u32 kHeadingWrap = 0x820019BC;
}  // namespace title

}  // namespace corvale::guest::script

#pragma once

#include "guest/kit/kit.h"

// Script value elements: frame-parameter references, the float constant, the
// global duration, the game-state and service queries and their describers.
namespace corvale::guest::script {

float FrameValueRefEvaluate(Guest& g, u32 element);
void FrameValueRefAssign(Guest& g, u32 element, float value);
void FrameValueRefDescribe(Guest& g, u32 element, u32 buffer);
void FrameValueRefTraceValue(Guest& g, u32 element, float value);
float FloatConstantEvaluate(Guest& g, u32 element);
void FloatConstantDescribe(Guest& g, u32 element, u32 buffer);
float GlobalDurationEvaluate(Guest& g, u32 element);
void GlobalDurationAssign(Guest& g, u32 element, float value);
float EvaluateGameStateQuery(Guest& g, u32 element);
float ServiceQueryEvaluate(Guest& g, u32 element);
void DescribeValueRef(Guest& g, u32 reference, u32 buffer);
void CopyHandleName(Guest& g, u32 element, u32 buffer);

namespace value_elements {

inline constexpr u32 kScriptFrameStackHead = 0x824FA3A8;
inline constexpr u32 kDurationTimer = 0x824FA3DC;  // pointer; its +24 holds the ticks
inline constexpr u32 kGameMode = 0x8244DE84;        // s32
inline constexpr u32 kCoreTableIndex = 0x8243E460;  // s32
inline constexpr u32 kKindObjectHandle = 7;

namespace title {
inline constexpr u32 kParameterFormat = 0x82009AB8;
inline constexpr u32 kSlotFormat = 0x82009AC4;
inline constexpr u32 kFlagFormat = 0x82009AD0;
inline constexpr u32 kConstantFormat = 0x8200A054;
inline constexpr u32 kNoneText = 0x82000ACC;
inline constexpr u32 kGameStateFormat = 0x8200999C;
inline constexpr u32 kFlagTextFormat = 0x82009EDC;
inline constexpr u32 kFlagSetText = 0x82009EE4;
inline constexpr u32 kFlagClearText = 0x82000E3C;
inline constexpr u32 kDurationText = 0x8200A0D0;
inline constexpr u32 kLaunchOptionA = 0x820099B8;
inline constexpr u32 kLaunchOptionB = 0x820099B0;
}  // namespace title

namespace address {
inline constexpr u32 kFrameValueRefEvaluate = 0x8216E968;
inline constexpr u32 kFrameValueRefAssign = 0x8216EA18;
inline constexpr u32 kFrameValueRefDescribe = 0x8216EAC8;
inline constexpr u32 kFrameValueRefTraceValue = 0x8216EBD8;
inline constexpr u32 kFloatConstantEvaluate = 0x8216F658;
inline constexpr u32 kFloatConstantDescribe = 0x8216F660;
inline constexpr u32 kGlobalDurationEvaluate = 0x8216F6B0;
inline constexpr u32 kGlobalDurationAssign = 0x8216F6F0;
inline constexpr u32 kEvaluateGameStateQuery = 0x8216E328;
inline constexpr u32 kServiceQueries[] = {0x8216ED48, 0x8216EE00, 0x8216F0F8, 0x8216F2D0};
inline constexpr u32 kDescribeValueRef = 0x8216FAE8;
inline constexpr u32 kCopyHandleName = 0x821703F8;
inline constexpr u32 kFlagTextElementDescribe = 0x8216F450;
// Neighbours.
inline constexpr u32 kStrCat = 0x82092DE0;
inline constexpr u32 kStrCatFormat = 0x820965C0;
inline constexpr u32 kStrFormat = 0x82092AE0;
inline constexpr u32 kStrCpy = 0x82092E50;
inline constexpr u32 kGetObjectNameByHandle = 0x8209E068;
inline constexpr u32 kEmptyHook = 0x8216C140;
inline constexpr u32 kFindLaunchOption = 0x820975C8;
inline constexpr u32 kReturnOne = 0x820AC340;
inline constexpr u32 kReturnZero = 0x820AC338;
inline constexpr u32 kGetCoreTableWord = 0x82091670;
inline constexpr u32 kReadCoreFlagByte1 = 0x82090E60;
inline constexpr u32 kReadCoreFlagByte2 = 0x82090E70;
inline constexpr u32 kReadCoreFlagByte3 = 0x82090E80;
inline constexpr u32 kReadFrontEndFloat = 0x820B1348;
inline constexpr u32 kReadFrontEndFlagByte = 0x820B1718;
}  // namespace address

}  // namespace value_elements

}  // namespace corvale::guest::script

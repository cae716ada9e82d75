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

inline constexpr u32 kKindObjectHandle = 7;

namespace address {
inline constexpr u32 kServiceQueries[] = {0x8216ED48, 0x8216EE00, 0x8216F0F8, 0x8216F2D0};
}  // namespace address

}  // namespace value_elements

}  // namespace corvale::guest::script

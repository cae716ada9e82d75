#pragma once

// Routines of the renderable classes, the spatial nodes and the effect
// definitions that the element layer's scene routines call and whose guest
// addresses are not known: host functions, as far as their callers rely on
// them. They stay beside their callers because every program that links the
// script layer links them then, whether or not it links those areas.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script {

// The bytes of the temporary draw object that DrawScratchObjectConstruct
// builds (a managed object with a float pair at +88/+92 and a word at +104).
inline constexpr u32 kDrawScratchObjectBytes = 112;

// (node, matrix): the four rows into node +48..+111; the object named at
// node +32, when there is one, is not updated yet (logged once).
void SetNodeMatrix(Guest& g, u32 node, u32 matrix);
// (node, set mask, clear mask): the node's flag byte +116 becomes
// (old | set) & ~clear; the enter or leave work of bit 0 (through the object
// at node +32) is not translated yet (logged once).
void SetNodeFlagBits(Guest& g, u32 node, u32 set, u32 clear);
// (draw object, a, b, matrix, 0, float pair or 0, thickness): draws one bar
// segment; not translated yet (logged once).
void DrawBarSegment(Guest& g, u32 draw, u32 a, u32 b, u32 matrix, u32 zero, u32 pair, float thickness);
// (draw object, float pair): applies the evaluated pair; not translated yet.
void ApplyFloatPair(Guest& g, u32 draw, u32 pair);
// (object, 0): the managed base with the float pair and the word cleared.
void DrawScratchObjectConstruct(Guest& g, u32 object, u32 zero);
// (view, point, record): the point in the view's space; not translated yet:
// the record's first 16 bytes take the point's two floats and zeros (logged
// once).
void TransformViewPoint(Guest& g, u32 view, u32 point, u32 record);

// When set, each call of the routines above adds one line naming it and its
// arguments (tests follow the calls through it).
inline thread_local std::vector<std::string>* scene_stand_in_calls = nullptr;

}  // namespace corvale::guest::script

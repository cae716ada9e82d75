#pragma once

// Small virtual slots of the game-flow element classes: evaluators that apply
// a value to a world object or give a float, and the casts, copies and type
// thunks of five classes of that family.

#include "guest/app/app.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

void EvaluatorA(Guest& g, u32 element, float x);
float EvaluatorB(Guest& g, u32 element);
float EvaluatorC(Guest& g, u32 element);
void EvaluatorD(Guest& g, u32 element, float x);
float EvaluatorE(Guest& g, u32 element);
void EvaluatorF(Guest& g, u32 element, float x);
void EvaluatorG(Guest& g, u32 element, float x);
u32 EvaluatorH(Guest& g, u32 slot, u32 flag);

// The five classes: their cast, copy and type thunk, the lazy type getter
// they use, the base copy and the own words copied.
struct FlowClassRoutines {
  const char* name;
  u32 cast;
  u32 copy;
  u32 type_thunk;
  u32 getter;
  u32 base_copy;
  u32 own_words[2];  // 0: none
};
inline constexpr FlowClassRoutines kFlowClasses[] = {
    {"ClassAA37A917", 0x8225BB00, 0x8225D6F8, 0x8225D738, 0x82251F10, AddressOf(guest::script::routine::HandleParamAssign), {0, 0}},
    {"Class517", 0x8225BB50, 0x8225D740, 0x8225D780, 0x82252050, AddressOf(guest::script::routine::Class513Assign), {0, 0}},
    {"Class127", 0x8225BBA0, 0x8225D788, 0x8225D7D8, 0x82252148, AddressOf(guest::script::routine::Class513Assign), {208, 0}},
    {"Class371", 0x8225BBF0, 0x8225D7E0, 0x8225D838, 0x82252268, AddressOf(guest::script::routine::Class512Assign), {240, 244}},
    {"Class191", 0x8225BC40, 0x8225D840, 0x8225D880, 0x82252388, AddressOf(guest::script::routine::WideParamAssign), {0, 0}},
};

}  // namespace corvale::guest::app

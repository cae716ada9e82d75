#pragma once

#include <utility>

#include "guest/kit/kit.h"

// The body assembly's rebuild from its model and its stage switch, and the
// helpers they share with the assembly's other routines.
namespace corvale::guest::effects {

// (assembly, heap): every live array rebuilt from the model (or emptied).
void BodyAssemblyRebuildFromModel(Guest& g, u32 assembly, u32 heap);
// (assembly, stage): the live bodies and joints moved to the stage.
void BodyAssemblyEnterStage(Guest& g, u32 assembly, u32 stage);

// The largest {body count, joint count} that any one stage keeps live.
std::pair<s32, s32> BodyAssemblyCountStageMaxima(Guest& g, u32 assembly);
// The first live body record made from model body [index], or -1.
s32 BodyAssemblyFindBodyForModelBody(Guest& g, u32 assembly, s32 index);
// Selects the first part of a class (keeping a selected one of that class);
// true when a part is selected afterwards.
bool BodyAssemblySelectPartByClass(Guest& g, u32 assembly, u32 type);

// Body records: a default record in place, its state copied from another,
// and its binding to a model body (flag 0x0400 for a convex hull body).
void BodyRecordConstruct(Guest& g, u32 record);
void BodyRecordCopyState(Guest& g, u32 destination, u32 source);
void BodyRecordBindModelBody(Guest& g, u32 record, u32 model_body);

// Instances kept in step with a template: a joint slot (template at
// instance +144) and an owned instance (template +8, owner +12, then its
// virtual slot 6 with the heap and 1).
void EnsureSlotInstance(Guest& g, u32 heap, u32 owner, u32 pattern, u32 slot);
void EnsureOwnedInstance(Guest& g, u32 heap, u32 owner, u32 pattern, u32 slot);

}  // namespace corvale::guest::effects

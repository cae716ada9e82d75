// Routines of the object classes, the camera and save classes and the
// script op classes that the world update (object passes and tick, slot
// pass, camera stacks, components) reaches, until their own translation.
// Each logs once, does nothing and answers 0. The save manager's completion
// consumer is the least that the idle wait needs: it puts a completion code
// back to 0 (its follow-up is not run).
#include "guest/kit/binding.h"
#include "guest/kit/least_forms.h"
#include "guest/script/save/save.h"

namespace corvale::guest::script::neighbours {

// Registry messages and object groups.
GUEST_NOT_TRANSLATED(0x8217A8F8);  // SendMessageToRegistryEntries
GUEST_NOT_TRANSLATED(0x821B8A90);  // UpdateObjectGroups
GUEST_NOT_TRANSLATED(0x821C76F8);  // SetGroupInstance

// Camera steps.
GUEST_NOT_TRANSLATED(0x821C8488);  // CameraStack::Prepare
GUEST_NOT_TRANSLATED(0x8222F428);  // CameraStack::OverrideStep
GUEST_NOT_TRANSLATED(0x82238628);  // CameraStack::SetEntry
GUEST_NOT_TRANSLATED(0x8223AD28);  // ApplyViewMatrix

// Script op classes and the world object's own steps.
GUEST_NOT_TRANSLATED(0x821B99C8);  // ComputeMoverAngles
GUEST_NOT_TRANSLATED(0x821F50E0);  // ComponentStepB
GUEST_NOT_TRANSLATED(0x82205528);  // EvaluateEachInList
GUEST_NOT_TRANSLATED(0x8222D858);  // ResolveHandleAt88
GUEST_NOT_TRANSLATED(0x82232C38);  // HookSlot::Tick
GUEST_NOT_TRANSLATED(0x82236218);  // UpdateWorldObject
GUEST_NOT_TRANSLATED(0x82236A20);  // ExpireObjectTimerA
GUEST_NOT_TRANSLATED(0x8223C990);  // FinishObjectTick
GUEST_NOT_TRANSLATED(0x8223CF70);  // ExpireObjectTimerB

// (save manager): a completion code (above 9) goes back to 0.
void SaveManagerConsumeCompletion(Guest& g, u32 manager) {
  if (save::LoadCode(g, manager) > 9) {
    least::NoteNotTranslated<0x82238038>();
    save::StoreCode(g, manager, 0);
  }
}
GUEST_FUNCTION(0x82238038, SaveManagerConsumeCompletion);

}  // namespace corvale::guest::script::neighbours

// Routines of the scene renderer, the renderable classes and the spatial-node
// classes that the script block's session services reach, until their own
// translation: they log once and answer "nothing done". (The screen size
// they read is guest/platform's paired-word getter.)
#include "guest/kit/least_forms.h"

namespace corvale::guest::render {

GUEST_NOT_TRANSLATED(0x82134CA0);  // Class798::GetType
GUEST_NOT_TRANSLATED(0x821377C8);  // ReadHandleRefPart
GUEST_NOT_TRANSLATED(0x820D3A78);  // FindBoneByName
GUEST_NOT_TRANSLATED(0x820D3158);  // Class76090933::Assign
GUEST_NOT_TRANSLATED(0x820D33A8);  // Class4240F7C5::Assign
GUEST_NOT_TRANSLATED(0x820D81D0);  // Class636::Assign
GUEST_NOT_TRANSLATED(0x820D65D8);  // Class467::Assign
GUEST_NOT_TRANSLATED(0x820D3428);  // LoadVersion1Chunk
GUEST_NOT_TRANSLATED(0x820D8EF0);  // AddFaceRecord
GUEST_NOT_TRANSLATED(0x820D7E70);  // CheckDrawGate
GUEST_NOT_TRANSLATED(0x820D7D98);  // QueryAndFetchEntry
GUEST_NOT_TRANSLATED(0x820D6CD0);  // Class53::Assign
GUEST_NOT_TRANSLATED(0x820DBEC8);  // Class631::Assign
GUEST_NOT_TRANSLATED(0x820DC5D8);  // Class73CEB6A4::Assign
GUEST_NOT_TRANSLATED(0x820DB6E0);  // Class49::Assign
GUEST_NOT_TRANSLATED(0x820D58C8);  // FindSlotObjectOfType

}  // namespace corvale::guest::render

#pragma once

// The class boilerplate of the script node and op classes that other code
// calls, one declaration each: creators (heap record, owner) -> object, copy
// virtuals (object, source) -> object, casts (object) -> object or 0, type
// getters () -> descriptor, and a few class routines. A second name is the
// callers' name for the same routine.

#include "guest/kit/routine.h"

namespace corvale::guest::script::classes::routine {

// Creators.
GUEST_ROUTINE(Class413Create, 0x82213428, u32(u32, u32));
GUEST_ROUTINE(Class138Create, 0x82214960, u32(u32, u32));
GUEST_ROUTINE(Class240Create, 0x822159A8, u32(u32, u32));
GUEST_ROUTINE(Class415Create, 0x82216140, u32(u32, u32));
GUEST_ROUTINE(Class210Create, 0x82216960, u32(u32, u32));

// Copy virtuals: the class's checked cast of the source, then its assignment
// (the callers' AssignFrom).
GUEST_ROUTINE(Class340CopyFrom, 0x822139F0, u32(u32, u32));
GUEST_ROUTINE(Class768CopyFrom, 0x82222C90, u32(u32, u32));
GUEST_ROUTINE(Class507CopyFrom, 0x82222CD8, u32(u32, u32));
GUEST_ROUTINE(Class285CopyFrom, 0x82222F10, u32(u32, u32));
GUEST_ROUTINE(Class308CopyFrom, 0x82222FA0, u32(u32, u32));
GUEST_ROUTINE(Class448CopyFrom, 0x82223030, u32(u32, u32));
GUEST_ROUTINE(Class714CopyFrom, 0x822230C0, u32(u32, u32));
GUEST_ROUTINE(Class529CopyFrom, 0x82223108, u32(u32, u32));
GUEST_ROUTINE(Class113CopyFrom, 0x82223198, u32(u32, u32));
GUEST_ROUTINE(Class413CopyFrom, 0x822231E0, u32(u32, u32));
GUEST_ROUTINE(Class586CopyFrom, 0x82223338, u32(u32, u32));
GUEST_ROUTINE(Class167CopyFrom, 0x82223578, u32(u32, u32));
GUEST_ROUTINE(Class223CopyFrom, 0x82223850, u32(u32, u32));
GUEST_ROUTINE(Class251CopyFrom, 0x82223900, u32(u32, u32));
GUEST_ROUTINE(Class353CopyFrom, 0x82223948, u32(u32, u32));
GUEST_ROUTINE(ClassC9895DEFCopyFrom, 0x82223990, u32(u32, u32));
GUEST_ROUTINE(Class138CopyFrom, 0x82223AA8, u32(u32, u32));
GUEST_ROUTINE(Class550CopyFrom, 0x82223AF0, u32(u32, u32));
GUEST_ROUTINE(Class240CopyFrom, 0x82224238, u32(u32, u32));
GUEST_ROUTINE(Class229CopyFrom, 0x82224280, u32(u32, u32));
GUEST_ROUTINE(Class590CopyFrom, 0x82224430, u32(u32, u32));
GUEST_ROUTINE(Class228CopyFrom, 0x822244D8, u32(u32, u32));
GUEST_ROUTINE(Class271CopyFrom, 0x82224520, u32(u32, u32));
GUEST_ROUTINE(Class519CopyFrom, 0x82224568, u32(u32, u32));
GUEST_ROUTINE(Class164CopyFrom, 0x822245B0, u32(u32, u32));
GUEST_ROUTINE(Class227CopyFrom, 0x822245F8, u32(u32, u32));
GUEST_ROUTINE(Class364CopyFrom, 0x82224640, u32(u32, u32));
GUEST_ROUTINE(Class281CopyFrom, 0x8222B8B8, u32(u32, u32));
GUEST_ROUTINE(Class102CopyFrom, 0x8222F338, u32(u32, u32));
GUEST_ROUTINE(Class361CopyFrom, 0x82237E08, u32(u32, u32));

// Casts and type getters.
GUEST_ROUTINE(Class361DynamicCast, 0x82237A68, u32(u32));
GUEST_ROUTINE(Class117GetType, 0x8221A898, u32());
GUEST_ROUTINE(ClassD023D958GetType, 0x8221B1D0, u32());

// Class routines: loads (object, stream, heap or mode) -> read, the deleting
// destructor (object, flags) -> object, the member visitor.
GUEST_ROUTINE(Class550LoadParentPart, 0x82214C38, u32(u32, u32, u32));
GUEST_ROUTINE(Class281Load, 0x82222468, u32(u32, u32, u32));
GUEST_ROUTINE(Class102DeletingDestructor, 0x8221E4D8, u32(u32, u32));
// (destination, source Class281) -> destination.
GUEST_ROUTINE(Class281Assign, 0x82210550, u32(u32, u32));
GUEST_ROUTINE(Class101VisitMembers, 0x8221DD28, void(u32, u32, u32, u32, u32, u32));

// Assignments (object, source of the class) -> object, which the typed set
// methods run after their cast; the callers name them the game flow's copies
// and the typed targets' setters.
GUEST_ROUTINE(ClassB48D79DFAssign, 0x8222AB80, u32(u32, u32));
GUEST_ROUTINE(WorldEntityAssign, 0x8222C3F0, u32(u32, u32));     // Class140
GUEST_ROUTINE(FocusHostAssign, 0x8222F1B8, u32(u32, u32));       // Class7ABC85D2
GUEST_ROUTINE(Class502Assign, 0x82232410, u32(u32, u32));
GUEST_ROUTINE(Class6B1A8F96Assign, 0x82234E80, u32(u32, u32));
GUEST_ROUTINE(Class129Assign, 0x8223B3B0, u32(u32, u32));        // SetTypedTargetA
GUEST_ROUTINE(SetTypedTargetB, 0x82233520, u32(u32, u32));       // Class4FFA0C5B
GUEST_ROUTINE(SetTypedTargetC, 0x8223B6B8, u32(u32, u32));       // Class7F6A2594
GUEST_ROUTINE(SetTypedTargetD, 0x8223B9F8, u32(u32, u32));       // ClassD908849F

}  // namespace corvale::guest::script::classes::routine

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
GUEST_ROUTINE(Class586Create, 0x822137F8, u32(u32, u32));
GUEST_ROUTINE(Class167Create, 0x82213918, u32(u32, u32));
GUEST_ROUTINE(Class223Create, 0x82213EB8, u32(u32, u32));
GUEST_ROUTINE(Class261Create, 0x821D95A0, u32(u32, u32));
GUEST_ROUTINE(Class251Create, 0x82213FD0, u32(u32, u32));
GUEST_ROUTINE(Class353Create, 0x82214368, u32(u32, u32));
GUEST_ROUTINE(ClassC9895DEFCreate, 0x82214440, u32(u32, u32));
GUEST_ROUTINE(Class550Create, 0x82214A80, u32(u32, u32));
GUEST_ROUTINE(Class229Create, 0x82215A80, u32(u32, u32));
GUEST_ROUTINE(Class213Create, 0x82215B58, u32(u32, u32));
GUEST_ROUTINE(Class274Create, 0x82215C98, u32(u32, u32));
GUEST_ROUTINE(Class211Create, 0x82215DE8, u32(u32, u32));
GUEST_ROUTINE(Class590Create, 0x82216068, u32(u32, u32));
GUEST_ROUTINE(Class228Create, 0x82216280, u32(u32, u32));
GUEST_ROUTINE(Class271Create, 0x82216358, u32(u32, u32));
GUEST_ROUTINE(Class519Create, 0x82216430, u32(u32, u32));
GUEST_ROUTINE(Class164Create, 0x82216588, u32(u32, u32));
GUEST_ROUTINE(Class227Create, 0x82216660, u32(u32, u32));
GUEST_ROUTINE(Class364Create, 0x82216738, u32(u32, u32));
GUEST_ROUTINE(Class272Create, 0x82216810, u32(u32, u32));
GUEST_ROUTINE(ClassB54B170ECreate, 0x82218110, u32(u32, u32));
GUEST_ROUTINE(Class117Create, 0x8221A830, u32(u32, u32));
GUEST_ROUTINE(ClassD023D958Create, 0x8221B150, u32(u32, u32));

// Holder constructors (memory, owner, flag) -> object.
GUEST_ROUTINE(Class183Construct, 0x8221A958, u32(u32, u32, u8));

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
// Class361::Assign (Class361::CopyBody): (destination, source Class361) ->
// destination.
GUEST_ROUTINE(Class361Assign, 0x822265F0, u32(u32, u32));
// Class156::Class156: (memory, owner, force flag) -> the holder.
GUEST_ROUTINE(Class156Construct, 0x822256E0, u32(u32, u32, u8));

// Casts and type getters.
GUEST_ROUTINE(Class361DynamicCast, 0x82237A68, u32(u32));
GUEST_ROUTINE(Class363DynamicCast, 0x822251B0, u32(u32));
GUEST_ROUTINE(Class504DynamicCast, 0x821C3F78, u32(u32));
GUEST_ROUTINE(Class712GetType, 0x8221D5C0, u32());
// The member component classes the member references look for.
GUEST_ROUTINE(Class263GetType, 0x8220EC70, u32());
GUEST_ROUTINE(Class270GetType, 0x822120C0, u32());
// The typed objects the component and typed-object property ops read.
GUEST_ROUTINE(Class9313D8A8GetType, 0x8220B888, u32());
GUEST_ROUTINE(Class7F6D0448GetType, 0x8221FA10, u32());
// The constraint components the component target op looks for.
GUEST_ROUTINE(ClassB85311E8GetType, 0x822122C8, u32());
GUEST_ROUTINE(Class117GetType, 0x8221A898, u32());
// The list element class that the typed-target controller op drives is
// Class9313D8A8 (above).
GUEST_ROUTINE(ClassD023D958GetType, 0x8221B1D0, u32());
GUEST_ROUTINE(Class529GetType, 0x82213078, u32());
GUEST_ROUTINE(Class645GetType, 0x82213150, u32());
GUEST_ROUTINE(Class413GetType, 0x82213490, u32());
GUEST_ROUTINE(Class586GetType, 0x82213860, u32());
GUEST_ROUTINE(Class167GetType, 0x82213980, u32());
GUEST_ROUTINE(Class223GetType, 0x82213F60, u32());
GUEST_ROUTINE(Class251GetType, 0x82214078, u32());
GUEST_ROUTINE(Class353GetType, 0x822143D0, u32());
GUEST_ROUTINE(ClassC9895DEFGetType, 0x822144A8, u32());
GUEST_ROUTINE(Class138GetType, 0x822149C8, u32());
GUEST_ROUTINE(Class550GetType, 0x82214B28, u32());
GUEST_ROUTINE(Class216GetType, 0x822154C8, u32());
GUEST_ROUTINE(Class595GetType, 0x822155C0, u32());
GUEST_ROUTINE(Class203GetType, 0x82215938, u32());
GUEST_ROUTINE(Class240GetType, 0x82215A10, u32());
GUEST_ROUTINE(Class229GetType, 0x82215AE8, u32());
GUEST_ROUTINE(Class213GetType, 0x82215C28, u32());
GUEST_ROUTINE(Class274GetType, 0x82215D00, u32());
GUEST_ROUTINE(Class211GetType, 0x82215EB8, u32());
GUEST_ROUTINE(Class590GetType, 0x822160D0, u32());
GUEST_ROUTINE(Class415GetType, 0x82216210, u32());
GUEST_ROUTINE(Class228GetType, 0x822162E8, u32());
GUEST_ROUTINE(Class271GetType, 0x822163C0, u32());
GUEST_ROUTINE(Class519GetType, 0x82216498, u32());
GUEST_ROUTINE(Class164GetType, 0x822165F0, u32());
GUEST_ROUTINE(Class227GetType, 0x822166C8, u32());
GUEST_ROUTINE(Class364GetType, 0x822167A0, u32());
GUEST_ROUTINE(Class272GetType, 0x82216878, u32());
GUEST_ROUTINE(Class210GetType, 0x822169C8, u32());
GUEST_ROUTINE(ClassB54B170EGetType, 0x822181E0, u32());
GUEST_ROUTINE(Class99GetType, 0x8221B868, u32());
GUEST_ROUTINE(Class363GetType, 0x8221B628, u32());
GUEST_ROUTINE(Class583GetType, 0x8221C468, u32());
GUEST_ROUTINE(Class75B25FBCGetType, 0x8221F908, u32());
GUEST_ROUTINE(Class281GetType, 0x82222200, u32());
GUEST_ROUTINE(Class589DynamicCast, 0x82218E20, u32(u32));
GUEST_ROUTINE(Class266DynamicCast, 0x82218EC0, u32(u32));
GUEST_ROUTINE(Class310DynamicCast, 0x822191E0, u32(u32));
GUEST_ROUTINE(ClassFD70105EDynamicCast, 0x82219320, u32(u32));
GUEST_ROUTINE(Class268DynamicCast, 0x822193C0, u32(u32));
GUEST_ROUTINE(Class507DynamicCast, 0x82219550, u32(u32));
GUEST_ROUTINE(ClassB85311E8DynamicCast, 0x82219690, u32(u32));
GUEST_ROUTINE(Class205DynamicCast, 0x82219820, u32(u32));
GUEST_ROUTINE(Class413DynamicCast, 0x82219AF0, u32(u32));
GUEST_ROUTINE(Class203DynamicCast, 0x82219F50, u32(u32));
GUEST_ROUTINE(Class135DynamicCast, 0x82225200, u32(u32));
GUEST_ROUTINE(Class211DynamicCast, 0x8221A0E0, u32(u32));
GUEST_ROUTINE(Class415DynamicCast, 0x8221A1D0, u32(u32));
GUEST_ROUTINE(Class210DynamicCast, 0x8221A450, u32(u32));
GUEST_ROUTINE(Class456DynamicCast, 0x8221A4F0, u32(u32));
// (object) -> the object when it is a FamilyF12Base (the world objects that
// carry a motion record and follow tracks), else 0.
GUEST_ROUTINE(FamilyF12BaseDynamicCast, 0x82198928, u32(u32));
GUEST_ROUTINE(Class709DynamicCast, 0x8221A540, u32(u32));
GUEST_ROUTINE(ClassB54B170EDynamicCast, 0x8221A6D0, u32(u32));
GUEST_ROUTINE(ClassA4A4420EDynamicCast, 0x82200A18, u32(u32));  // PropertyRef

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
GUEST_ROUTINE(ClassB48D79DFAssign, 0x8222AB80, u32(u32, u32));    // ClassB48D79DF::Assign
GUEST_ROUTINE(WorldEntityAssign, 0x8222C3F0, u32(u32, u32));      // WorldEntity::Assign (Class140)
GUEST_ROUTINE(Class7ABC85D2CopyFrom, 0x8222F1B8, u32(u32, u32));  // FocusHostAssign: the Class7ABC85D2 level
GUEST_ROUTINE(SaveDataElementAssign, 0x82232410, u32(u32, u32));  // Class502
GUEST_ROUTINE(Class6B1A8F96Assign, 0x82234E80, u32(u32, u32));
GUEST_ROUTINE(Class129Assign, 0x8223B3B0, u32(u32, u32));         // Class129::Assign; SetTypedTargetA
GUEST_ROUTINE(FocusHostAssign, 0x82233520, u32(u32, u32));        // SetTypedTargetB: Class4FFA0C5B
GUEST_ROUTINE(Class7F6A2594Assign, 0x8223B6B8, u32(u32, u32));    // Class7F6A2594::Assign; SetTypedTargetC
GUEST_ROUTINE(ClassD908849FAssign, 0x8223B9F8, u32(u32, u32));    // ClassD908849F::Assign; SetTypedTargetD

// --- Asked for by the script commands' route, message, attach and link ops ---
// (element whose +4 is its owner, source (a Class24), two floats, the two
// words for the motion component, refresh, lift, as 0 or 1): starts a motion
// of the owner from the source in its motion record (+748); the record bit
// and the started record's address follow as the ninth and tenth arguments
// on the caller's stack.
GUEST_ROUTINE(StartOwnerMotion, 0x821B9848, void(u32, u32, float, float, u32, u32, u32, u32));
// (op, output ObjectName): the attach-point name of an op whose name lies at
// +104 and whose index parameter at +144 (Class342::FormatName).
GUEST_ROUTINE(FormatAttachPointName, 0x821DB270, void(u32, u32));

// Type getters registered by id on every call (cache words and texts not
// known) () -> descriptor.
GUEST_ROUTINE(Class767GetType, 0x821B7978, u32());
GUEST_ROUTINE(Class596GetType, 0x821BB568, u32());
GUEST_ROUTINE(Class597GetType, 0x821BB698, u32());
GUEST_ROUTINE(Class670GetType, 0x821BB820, u32());
GUEST_ROUTINE(Class481GetType, 0x821BC2C8, u32());
GUEST_ROUTINE(Class243GetType, 0x821BC838, u32());
GUEST_ROUTINE(Class480GetType, 0x821BCC78, u32());
GUEST_ROUTINE(Class358GetType, 0x821BDA18, u32());
GUEST_ROUTINE(Class444GetType, 0x821BF688, u32());
GUEST_ROUTINE(Class110GetType, 0x821C1BF8, u32());
GUEST_ROUTINE(Class122GetType, 0x821C5A30, u32());
GUEST_ROUTINE(Class124GetType, 0x821C5B10, u32());
GUEST_ROUTINE(Class359GetType, 0x821C5C90, u32());
GUEST_ROUTINE(Class711GetType, 0x821C5D70, u32());
GUEST_ROUTINE(Class105GetType, 0x821C5FB0, u32());
GUEST_ROUTINE(Class237GetType, 0x821C6170, u32());
GUEST_ROUTINE(ClassA4A4420EGetType, 0x821C63A0, u32());
GUEST_ROUTINE(Class40727E07GetType, 0x821C6630, u32());
GUEST_ROUTINE(Class354GetType, 0x821C69E8, u32());
GUEST_ROUTINE(Class200GetType, 0x821C71B0, u32());
GUEST_ROUTINE(Class181GetType, 0x821C73F8, u32());
GUEST_ROUTINE(Class421GetType, 0x821C7808, u32());
GUEST_ROUTINE(Class511GetType, 0x821C97E8, u32());
GUEST_ROUTINE(ClassC6B2F8DBGetType, 0x821C98E8, u32());
GUEST_ROUTINE(Class461GetType, 0x821C9A90, u32());
GUEST_ROUTINE(Class463GetType, 0x821C9C60, u32());
GUEST_ROUTINE(Class422GetType, 0x821C9F48, u32());
GUEST_ROUTINE(Class705GetType, 0x821CA138, u32());
GUEST_ROUTINE(Class9512GetType, 0x821CAA40, u32());
GUEST_ROUTINE(Class646GetType, 0x821CAB38, u32());
GUEST_ROUTINE(Class319GetType, 0x821CAC98, u32());
GUEST_ROUTINE(Class508GetType, 0x821CAE20, u32());
GUEST_ROUTINE(Class366GetType, 0x821CAF18, u32());
GUEST_ROUTINE(Class464GetType, 0x821CB010, u32());
GUEST_ROUTINE(Class235GetType, 0x821CBC80, u32());
GUEST_ROUTINE(Class365GetType, 0x821CC028, u32());
GUEST_ROUTINE(Class9FF938D2GetType, 0x821CC150, u32());
GUEST_ROUTINE(Class489GetType, 0x821CC4E0, u32());
GUEST_ROUTINE(Class530GetType, 0x821CC758, u32());
GUEST_ROUTINE(Class494GetType, 0x821CFFC0, u32());
GUEST_ROUTINE(Class537GetType, 0x821D2160, u32());
GUEST_ROUTINE(Class130GetType, 0x821D2D00, u32());
GUEST_ROUTINE(Class131GetType, 0x821D3328, u32());
GUEST_ROUTINE(Class23CD4D67GetType, 0x821D41B8, u32());
GUEST_ROUTINE(ClassD0E6F5A4GetType, 0x821D5168, u32());
GUEST_ROUTINE(Class378GetType, 0x821D5818, u32());
GUEST_ROUTINE(Class194GetType, 0x821D86F8, u32());
GUEST_ROUTINE(Class165GetType, 0x821D8B90, u32());
GUEST_ROUTINE(Class241GetType, 0x821DADA8, u32());

// Typed-registry slot getters, named by their type code () -> the code's
// type record.
GUEST_ROUTINE(GetTypeSlot5, 0x822078B0, u32());
GUEST_ROUTINE(GetTypeSlot6, 0x821CF1E0, u32());
GUEST_ROUTINE(GetTypeSlot7, 0x821CF398, u32());
GUEST_ROUTINE(GetTypeSlot8, 0x821CF820, u32());
GUEST_ROUTINE(GetTypeSlot9, 0x821CF7C8, u32());
GUEST_ROUTINE(GetTypeSlot10, 0x821CEE50, u32());
GUEST_ROUTINE(GetTypeSlot11, 0x821CEEA8, u32());
GUEST_ROUTINE(GetTypeSlot12, 0x82204DF0, u32());
GUEST_ROUTINE(GetTypeSlot13, 0x82204E48, u32());
GUEST_ROUTINE(GetTypeSlot14, 0x821CD6E8, u32());
GUEST_ROUTINE(GetTypeSlot15, 0x821CEC88, u32());
GUEST_ROUTINE(GetTypeSlot16, 0x821CF878, u32());
GUEST_ROUTINE(GetTypeSlot17, 0x821CF290, u32());
GUEST_ROUTINE(GetTypeSlot19, 0x821CEF00, u32());
GUEST_ROUTINE(GetTypeSlot20, 0x821CF340, u32());
GUEST_ROUTINE(GetTypeSlot22, 0x821CF238, u32());
GUEST_ROUTINE(GetTypeSlot23, 0x821CF2E8, u32());
GUEST_ROUTINE(GetTypeSlot24, 0x822077C0, u32());
GUEST_ROUTINE(GetTypeSlot25, 0x82207768, u32());
GUEST_ROUTINE(GetTypeSlot26, 0x82207840, u32());
GUEST_ROUTINE(GetTypeSlot27, 0x82204EA8, u32());
GUEST_ROUTINE(GetTypeSlot29, 0x82204D90, u32());
GUEST_ROUTINE(GetTypeSlot30, 0x821C8998, u32());
GUEST_ROUTINE(GetTypeSlot31, 0x821C89F0, u32());
GUEST_ROUTINE(GetTypeSlot34, 0x821CF8D0, u32());
GUEST_ROUTINE(GetTypeSlot35, 0x821CF928, u32());

}  // namespace corvale::guest::script::classes::routine

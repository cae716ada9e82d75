// The node classes' boilerplate: type getters, creators, the typed-holder
// constructors, slot-0 virtuals, checked casts, copy virtuals, deleting
// destructors and type-flag queries. Routines whose address is known are
// bound there; the others are host functions registered at no address.
#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::script::nodes {

// Getters bound at their addresses, parents (the script node bases) first
// through the getters themselves.
inline constexpr u32 kNodeClassGetters[] = {
    0x821BC978,  // Class111
    0x821BCB80,  // Class477
    0x821BCF08,  // Class158
    0x821BE0A0,  // Class453
    0x821BE198,  // Class390
    0x821BE2C8,  // Class500
    0x821BE410,  // Class292
    0x821BE970,  // Class295
    0x821BEAE8,  // Class458
    0x821BEDB8,  // Class330
    0x821BEEA0,  // Class321
    0x821BF780,  // Class282
    0x821BF878,  // Class438
    0x821BFBD0,  // Class232
    0x821BFF98,  // Class492
    0x821C0620,  // Class112
    0x821C1DD8,  // Class157
};

using HostGetter = u32 (*)(Guest& g);
using HostCreator = u32 (*)(Guest& g, u32 heap, u32 owner);
using HostCast = u32 (*)(Guest& g, u32 object);
using HostCopy = u32 (*)(Guest& g, u32 object, u32 source);
using HostDestructor = u32 (*)(Guest& g, u32 object, u32 flags);

// Getters with no address of their own.
// The FamilyF11Base record part (+8..+112) as its creator and the
// constructors of its subclasses store it: words +8 and +52, an empty name
// +12, the flag +112 clear, vectors +64 and +80 of the title's false float
// and +96 of its true float (each vector's fourth lane left).
void BuildFamilyF11RecordPart(Guest& g, u32 object);

u32 Class159GetType(Guest& g);
u32 Class202GetType(Guest& g);
u32 Class279GetType(Guest& g);
u32 Class386GetType(Guest& g);
u32 Class400GetType(Guest& g);
u32 Class484GetType(Guest& g);
u32 Class510GetType(Guest& g);
u32 Class525GetType(Guest& g);
u32 Class526GetType(Guest& g);
u32 ClassF454D2D2GetType(Guest& g);
u32 Class244GetType(Guest& g);  // a FamilyF12Base component class
inline constexpr HostGetter kHostNodeClassGetters[] = {
    Class159GetType, Class202GetType, Class279GetType, Class386GetType, Class400GetType,
    Class484GetType, Class510GetType, Class525GetType, Class526GetType, ClassF454D2D2GetType, Class244GetType,
};

// Getters registered by id (no cache word or texts of their own).
u32 Class207GetType(Guest& g);
u32 Class389GetType(Guest& g);
u32 Class414GetType(Guest& g);
u32 Class449GetType(Guest& g);
u32 Class496GetType(Guest& g);
u32 Class523GetType(Guest& g);
inline constexpr HostGetter kNodeClassGettersById[] = {
    Class207GetType, Class389GetType, Class414GetType, Class449GetType, Class496GetType, Class523GetType,
};

// The float-table entry reference (ClassFBE08691, under FamilyF8Base),
// registered by id.
u32 ClassFBE08691GetType(Guest& g);

// Every getter of the node classes once (the static initialisers' stage).
void RegisterNodeClasses(Guest& g);

// Slot-0 virtuals (object) -> the class's descriptor.
u32 Class202GetDynamicType(Guest& g, u32 object);
u32 Class279GetDynamicType(Guest& g, u32 object);
u32 Class400GetDynamicType(Guest& g, u32 object);
u32 Class484GetDynamicType(Guest& g, u32 object);
u32 Class510GetDynamicType(Guest& g, u32 object);
u32 Class525GetDynamicType(Guest& g, u32 object);
u32 Class526GetDynamicType(Guest& g, u32 object);
u32 Class159GetDynamicType(Guest& g, u32 object);
u32 Class386GetDynamicType(Guest& g, u32 object);
u32 ClassF454D2D2GetDynamicType(Guest& g, u32 object);
u32 Class207GetDynamicType(Guest& g, u32 object);
u32 Class389GetDynamicType(Guest& g, u32 object);
u32 Class414GetDynamicType(Guest& g, u32 object);
u32 Class449GetDynamicType(Guest& g, u32 object);
u32 Class496GetDynamicType(Guest& g, u32 object);
u32 Class523GetDynamicType(Guest& g, u32 object);
u32 Class284GetDynamicType(Guest& g, u32 object);
u32 Class479GetDynamicType(Guest& g, u32 object);
u32 BaseClassAGetDynamicType(Guest& g, u32 object);
u32 Class587GetDynamicType(Guest& g, u32 object);
u32 Class357GetDynamicType(Guest& g, u32 object);
u32 Class460GetDynamicType(Guest& g, u32 object);
u32 Class163GetDynamicType(Guest& g, u32 object);

// Class587's argument cast (object, argument) -> the argument when it is a
// Class587, else 0 (0 for 0); the object is not read.
u32 Class587CastArgument(Guest& g, u32 object, u32 argument);

// (object, buffer): an empty text in the buffer, then the text the word at
// +16 points at when it is non-zero.
void DescribeNameText(Guest& g, u32 object, u32 buffer);

// A virtual that does nothing.
void NodeEmptyVirtual(Guest& g, u32 object);

// Class470's versioned load (object, stream handle, heap) -> 1 when taken:
// versions 4 and 5 over the FamilyF11Base level; a version-4 chunk holds a
// bool and a handle that are read and dropped in place of +172/+176.
u32 Class470Load(Guest& g, u32 object, u32 stream, u32 heap);
// Class216's copy virtual (object, other): the owned reference +8, the
// element reference +28 and the word +52 from a Class216; another class's
// object, or the object itself, copies nothing.
u32 Class216CopyFrom(Guest& g, u32 object, u32 other);

// Creators (heap, owner) -> the object, or 0 when the arena refuses.
u32 Class202Create(Guest& g, u32 heap, u32 owner);
u32 Class279Create(Guest& g, u32 heap, u32 owner);
u32 ClassF454D2D2Create(Guest& g, u32 heap, u32 owner);
u32 Class525Create(Guest& g, u32 heap, u32 owner);
u32 Class386Create(Guest& g, u32 heap, u32 owner);
u32 Class484Create(Guest& g, u32 heap, u32 owner);
u32 Class414Create(Guest& g, u32 heap, u32 owner);
u32 Class496Create(Guest& g, u32 heap, u32 owner);
u32 Class400Create(Guest& g, u32 heap, u32 owner);
u32 Class449Create(Guest& g, u32 heap, u32 owner);
u32 Class358Create(Guest& g, u32 heap, u32 owner);
u32 Class477Create(Guest& g, u32 heap, u32 owner);
u32 Class390Create(Guest& g, u32 heap, u32 owner);
u32 Class292Create(Guest& g, u32 heap, u32 owner);
u32 Class295Create(Guest& g, u32 heap, u32 owner);
u32 Class458Create(Guest& g, u32 heap, u32 owner);
u32 Class330Create(Guest& g, u32 heap, u32 owner);
u32 Class282Create(Guest& g, u32 heap, u32 owner);
u32 Class232Create(Guest& g, u32 heap, u32 owner);
u32 Class492Create(Guest& g, u32 heap, u32 owner);
u32 Class110Create(Guest& g, u32 heap, u32 owner);
u32 Class157Create(Guest& g, u32 heap, u32 owner);
u32 Class480Create(Guest& g, u32 heap, u32 owner);
u32 Class321Create(Guest& g, u32 heap, u32 owner);
u32 Class438Create(Guest& g, u32 heap, u32 owner);
u32 Class649Create(Guest& g, u32 heap, u32 owner);
u32 Class122Create(Guest& g, u32 heap, u32 owner);
u32 Class284Create(Guest& g, u32 heap, u32 owner);

// Typed-holder constructors (memory, owner, flag) -> memory: {vtable, owner,
// flag byte, 0}; the byte is 1 when the flag is non-zero or bit 0 of the
// class's descriptor flags is clear (a missing descriptor counts as clear).
u32 Class121Construct(Guest& g, u32 memory, u32 owner, u8 flag);
u32 Class123Construct(Guest& g, u32 memory, u32 owner, u8 flag);
u32 Class357Construct(Guest& g, u32 memory, u32 owner, u8 flag);

// Checked casts with no address of their own: the getter they ask (a guest
// address, or a host getter) and the cast.
struct NodeCast {
  u32 getter = 0;
  HostGetter host_getter = nullptr;
  HostCast cast = nullptr;
};
extern const NodeCast kNodeCasts[];
extern const unsigned kNodeCastCount;
u32 Class400DynamicCast(Guest& g, u32 object);
u32 Class526DynamicCast(Guest& g, u32 object);
u32 Class279DynamicCast(Guest& g, u32 object);
u32 ClassF454D2D2DynamicCast(Guest& g, u32 object);

// Copy virtuals (object, source) -> object: the source through the class's
// cast; a source of another class copies nothing.
u32 Class400AssignFrom(Guest& g, u32 object, u32 source);
u32 Class526AssignFrom(Guest& g, u32 object, u32 source);
u32 Class279AssignFrom(Guest& g, u32 object, u32 source);
u32 ClassF454D2D2AssignFrom(Guest& g, u32 object, u32 source);
u32 Class510AssignFrom(Guest& g, u32 object, u32 source);
u32 Class389AssignFrom(Guest& g, u32 object, u32 source);
u32 Class159AssignFrom(Guest& g, u32 object, u32 source);
u32 Class525AssignFrom(Guest& g, u32 object, u32 source);
u32 Class496AssignFrom(Guest& g, u32 object, u32 source);
u32 Class242AssignFrom(Guest& g, u32 object, u32 source);
// Class114's float and Class460's word at +8; Class357's and Class121's
// managed-object part, then their word at +88.
u32 Class114CopyFrom(Guest& g, u32 object, u32 source);
u32 Class460CopyFrom(Guest& g, u32 object, u32 source);
u32 Class357CopyFrom(Guest& g, u32 object, u32 source);
u32 Class121CopyFrom(Guest& g, u32 object, u32 source);
// Class163's child (owned-pointer assignment) and its word at +12.
u32 Class163AssignFrom(Guest& g, u32 object, u32 source);

// Deleting destructors (object, flags) -> object: the body, then ObjectFree
// when bit 0 of the flags is set.
u32 ChildRefNodeDeletingDestructor(Guest& g, u32 object, u32 flags);
u32 RefModeNodeDeletingDestructor(Guest& g, u32 object, u32 flags);
u32 RecordValueChildNodeDeletingDestructor(Guest& g, u32 object, u32 flags);
u32 Class152DeletingDestructor(Guest& g, u32 object, u32 flags);
u32 RefNodeDeletingDestructor(Guest& g, u32 object, u32 flags);
// The node classes without owned members: the root vtable, then the free.
u32 NodeDestroyAndFree(Guest& g, u32 object, u32 flags);
u32 Class438DestroyAndFree(Guest& g, u32 object, u32 flags);
inline u32 Class438DeletingDestructor(Guest& g, u32 object, u32 flags) { return Class438DestroyAndFree(g, object, flags); }

// Type-flag queries (object) -> bit 0 of the class's descriptor flags; 0
// without a descriptor. The object is not read.
u32 Class103HasTypeFlag0(Guest& g, u32 object);
u32 Class121HasTypeFlag0(Guest& g, u32 object);
u32 Class710HasTypeFlag0(Guest& g, u32 object);
u32 Class124TargetTypeFlag(Guest& g, u32 object);
u32 Class359TargetTypeFlag(Guest& g, u32 object);

// The plain-field node classes: creators besides the shared ones, versioned
// loads (object, stream, context) -> 1 read / 0 skipped, sized loads
// (object, stream), the index clamp and two describers (object, text).
u32 Class207Create(Guest& g, u32 heap, u32 owner);
u32 Class159Create(Guest& g, u32 heap, u32 owner);
u32 Class510Create(Guest& g, u32 heap, u32 owner);
u32 Class526Create(Guest& g, u32 heap, u32 owner);
u32 Class202LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
u32 Class207LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
u32 Class159LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
u32 Class484LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
u32 Class400LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
u32 Class449LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
u32 Class526LoadVersioned(Guest& g, u32 object, u32 stream, u32 context);
void Class202LoadSized(Guest& g, u32 object, u32 stream);
void Class207LoadSized(Guest& g, u32 object, u32 stream);
void Class159LoadSized(Guest& g, u32 object, u32 stream);
void Class510LoadSized(Guest& g, u32 object, u32 stream);
void Class525LoadSized(Guest& g, u32 object, u32 stream);
// Also the clamp of the class's value (the same routine under both names).
void Class159ClampIndex(Guest& g, u32 object);
void Class525Describe(Guest& g, u32 object, u32 text);
void Class526Describe(Guest& g, u32 object, u32 text);

}  // namespace corvale::guest::script::nodes

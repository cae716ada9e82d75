#pragma once

// Class142, the definition record that world entities refer to (registered
// as id 142 under SharedBase, flags 5): seven owned object arrays, three
// plain arrays, a list of per-handle sub-arrays and two name blocks over the
// managed-object base. Its getter and Class143's constructor (the typed
// reference holder of Class142) are bound at their addresses; the other
// methods have no known address and are host functions registered nowhere.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/script/model/title_data.h"

namespace corvale::guest::script {

struct Class142 {
  core::ManagedObject base;
  be<u32> word88;                  // loaded as an object record (versions 17, 18)
  be<u32> word92;
  be<u32> model;                   // ObjectHandle of the model object
  core::OwnedPtrArray instances;   // A
  core::OwnedPtrArray node_entries;  // B
  core::OwnedPtrArray timed_events;  // C
  be<u32> handle124;               // loaded as a handle reference (version 18)
  be<u32> word128;
  core::OwnedPtrArray list_entries_a;  // D
  core::OwnedPtrArray list_entries_b;  // E
  u8 features;                     // kClass142KeepSubArrays, 0x10, 0x20
  u8 pad149[3];
  core::OwnedPtrArray array_f;     // F
  core::OwnedPtrArray array_g;     // G (objects holding a float array at +12)
  be<u32> handles168;              // counted ObjectHandle array (not owning)
  be<u32> handles172;              // counted ObjectHandle array
  be<u32> pairs;                   // counted array of 8-byte pairs
  be<u32> sub_arrays;              // counted array of counted arrays, one per handle of +172
  u8 name_a[40];
  u8 name_b[40];
  be<u32> mode;                    // 0 to 3
};
GUEST_SIZE(Class142, 268);
GUEST_OFFSET(Class142, word88, 88);
GUEST_OFFSET(Class142, model, 96);
GUEST_OFFSET(Class142, instances, 100);
GUEST_OFFSET(Class142, node_entries, 108);
GUEST_OFFSET(Class142, timed_events, 116);
GUEST_OFFSET(Class142, handle124, 124);
GUEST_OFFSET(Class142, list_entries_a, 132);
GUEST_OFFSET(Class142, list_entries_b, 140);
GUEST_OFFSET(Class142, features, 148);
GUEST_OFFSET(Class142, array_f, 152);
GUEST_OFFSET(Class142, array_g, 160);
GUEST_OFFSET(Class142, handles168, 168);
GUEST_OFFSET(Class142, handles172, 172);
GUEST_OFFSET(Class142, pairs, 176);
GUEST_OFFSET(Class142, sub_arrays, 180);
GUEST_OFFSET(Class142, name_a, 184);
GUEST_OFFSET(Class142, name_b, 224);
GUEST_OFFSET(Class142, mode, 264);

// Bit of +148: keep one sub-array per handle of +172.
inline constexpr u8 kClass142KeepSubArrays = 0x04;

// (heap, owner) -> a new 268-byte object (alignment 4) or 0; 0 while the
// class's table (model/title_data.h) is not known.
u32 Class142Create(Guest& g, u32 heap, u32 owner);
u32 Class142Construct(Guest& g, u32 object, u32 owner);
// A deep copy (object, source Class142): the owned arrays cloned element by
// element. An object copied onto itself is left as it is.
void Class142CopyFrom(Guest& g, u32 object, u32 source);
// Class142::Assign (object, other): other through the checked cast, then the
// copy; another class's object copies nothing (logged once).
u32 Class142Assign(Guest& g, u32 object, u32 other);
void Class142Destroy(Guest& g, u32 object);
// Slot 9 (object, flags): the destructor body, ObjectFree for bit 0.
u32 Class142DeletingDestructor(Guest& g, u32 object, u32 flags);
// Slot 6 (object, context): the attach steps of the element arrays F, G, D,
// E, then the sub-array list +180 sized to the handles of +172 (each to its
// handle's count at the owner root; empty for a 0, dead or flag-0x08 handle)
// when bit 0x04 of +148 is set, else emptied.
void Class142Attach(Guest& g, u32 object, u32 context);
u32 Class142IsFlag40Set(Guest& g, u32 object);
// Slot 5 (object, stream handle, heap): versions 16 to 18 over the managed
// base part; then the attach with (stream handle, 0).
u32 Class142Load(Guest& g, u32 object, u32 handle, u32 heap);
// The sized pass (object, stream handle) of the class that the sized loads
// name NodeLinkSet, whose members are Class142's: its handles, arrays of
// polymorphic objects, handle arrays and the list of handle arrays, in
// archive order; the plain members go to the trace hook.
void NodeLinkSetLoadSized(Guest& g, u32 object, u32 handle);
u32 Class142DynamicCast(Guest& g, u32 object);
// The descriptor's words +20 and +24 and bit 0x1 of its flags, whatever the
// object.
u32 Class142GetExtraWordA(Guest& g, u32 object);
u32 Class142GetExtraWordB(Guest& g, u32 object);
u32 Class142HasTypeFlag1(Guest& g, u32 object);

}  // namespace corvale::guest::script

#pragma once

#include "guest/kit/classes.h"

// The render-side classes' standard routines (type getters, type thunks,
// casts, creators, copies, constructors, destructors and forwarders), and
// stand-ins for the renderable classes' routines that they call.
namespace corvale::guest::render {

namespace address {

// The core runtime's and the object base's routines.
inline constexpr u32 kSharedBaseGetType = 0x8209B488;
inline constexpr u32 kManagedObjectCopyFrom = 0x82092900;  // (object, source)
inline constexpr u32 kCloneOwnedPtrArray = 0x82099360;     // (destination, source)
inline constexpr u32 kOwnedPtrAssign = 0x820A5150;         // (destination, source)
inline constexpr u32 kObjectFree = classes::address::kObjectFree;

// The effect area's and the render objects' member routines.
inline constexpr u32 kCopyTwoFloatArrays = 0x82124DD0;  // (destination, source): arrays at +8 and +12
inline constexpr u32 kFloatArrayAssign = 0x82110478;    // (destination member, source member)

// The renderable classes' routines.
inline constexpr u32 kClass90GetType = 0x820A3A78;
inline constexpr u32 kClass90Construct = 0x8213DEF0;     // (memory, owner)
inline constexpr u32 kClass1363F5B0ReleaseElements = 0x821492C8;  // (object, owner of the word at +488)
inline constexpr u32 kClass90CopyMembers = 0x8213E698;   // (destination, source)
inline constexpr u32 kClass48Construct = 0x8213E838;     // (memory, owner)
inline constexpr u32 kLinkedSpatialNodeDestroyBody = 0x8213B3C0;
inline constexpr u32 kClass97GetType = 0x82144E08;

// This area's own routines that others call.
inline constexpr u32 kClass546GetType = 0x82146CF0;
inline constexpr u32 kClass632GetType = 0x8214B828;
inline constexpr u32 kClass70GetType = 0x82150768;
inline constexpr u32 kClass59818DD0GetType = 0x821547C8;
inline constexpr u32 kClass60448585GetType = 0x821548B0;
inline constexpr u32 kClass8Load = 0x821465E8;  // (object, stream, context) -> 1 or 0
inline constexpr u32 kClass540CopyMembers = 0x82152740;  // (destination, source)
inline constexpr u32 kClass540CopyListMember = 0x82152610;
inline constexpr u32 kClass59818DD0Construct = 0x82149580;
inline constexpr u32 kAssignRenderNodeFloats = 0x82149620;

// The companion classes' getters, in the order the start-up calls them.
inline constexpr u32 kClass17GetType = 0x82150100;
inline constexpr u32 kClass25GetType = 0x821501E0;
inline constexpr u32 kClass40GetType = 0x821502C0;
inline constexpr u32 kClass811B48D6GetType = 0x821503E8;
inline constexpr u32 kClass60GetType = 0x821504C8;
inline constexpr u32 kClass65GetType = 0x821505A8;
inline constexpr u32 kClass1CCC5042GetType = 0x82150688;
inline constexpr u32 kClass759GetType = 0x82150988;
inline constexpr u32 kClass778GetType = 0x82150A68;
inline constexpr u32 kClass787GetType = 0x82150B48;

// Parents' getters and the neighbouring areas' routines that the second and
// third stretches of the class code call.
inline constexpr u32 kClass8GetType = 0x820B3F98;
inline constexpr u32 kClass13GetType = 0x821437B0;
inline constexpr u32 kClass21GetType = 0x82143990;
inline constexpr u32 kClass14GetType = 0x820ED700;
inline constexpr u32 kClass22GetType = 0x8209F828;
inline constexpr u32 kClass23GetType = 0x820A0530;
inline constexpr u32 kClass26GetType = 0x8209F8F8;
inline constexpr u32 kClass563GetType = 0x8212B9B8;
inline constexpr u32 kClass45DynamicCast = 0x8216FCA8;
inline constexpr u32 kSpatialNodeConstruct = 0x820D61D8;    // (memory, owner)
inline constexpr u32 kSpatialNodeChangeFlags = 0x820D63B8;  // (object, set, clear)
inline constexpr u32 kSpatialNodeDestroyBody = 0x8212E350;
inline constexpr u32 kSpatialNodeCopyMembers = 0x82136140;  // (object, source)
inline constexpr u32 kLinkedNodeConstruct = 0x8213B198;     // (memory, owner)
inline constexpr u32 kPointerArrayAssign = 0x822274F0;      // (destination member, source member)
inline constexpr u32 kOwnedArrayAssign = 0x8222AFB0;        // (destination member, source member)
inline constexpr u32 kReleasePointerArray = 0x82121B28;     // (member)
inline constexpr u32 kNewPointerArray = 0x8216FB40;         // (member, count)
inline constexpr u32 kByteArrayAssign = 0x82107380;         // (destination member, source member)
inline constexpr u32 kByteArrayResize = 0x821072C8;         // (member, count, address of the fill byte)
inline constexpr u32 kLoadFloatArray = 0x8210BAB8;          // (member, reader)
inline constexpr u32 kLoadArray12 = 0x8210BBC0;             // (member, reader)
inline constexpr u32 kLoadPointerArrayRaw = 0x8210BD80;     // (member, reader)
inline constexpr u32 kLoadPointerArrayRawB = 0x8210BE78;    // (member, reader)
inline constexpr u32 kVisitArray48 = 0x82123898;            // (member, reader)
inline constexpr u32 kVisitHandleArray = 0x8210C0D0;        // (member, reader)
inline constexpr u32 kDrawVariantA = 0x821387C8;
inline constexpr u32 kDrawVariantB = 0x82138468;
inline constexpr u32 kReleaseViewTargets = 0x8211A630;      // (object)
inline constexpr u32 kUnlinkHandleList = 0x821470D8;        // (handle-list record, passed word)
inline constexpr u32 kRefreshSlotRecord = 0x82113B00;       // (slot record)
inline constexpr u32 kSceneObjectUnlink = 0x82146F88;       // (object, word)
inline constexpr u32 kKeyTreeFind = 0x821409E8;             // (tree, address of the key word, word)
inline constexpr u32 kOwnedMemberRelease = 0x820BB920;      // (object)
inline constexpr u32 kClass14Load = 0x820D88F0;             // (object, stream, context) -> 1 or 0
inline constexpr u32 kClass20ReleaseDerived = 0x82133390;   // (object)
inline constexpr u32 kClass20LoadMembers = 0x82140488;      // (object, stream, context)

}  // namespace address

namespace title {

// Virtual tables.
inline constexpr u32 kClass468Vtable = 0x820073B8;
inline constexpr u32 kClass90FamilyVtable = 0x820074E8;
inline constexpr u32 kClass745Vtable = 0x82007988;
inline constexpr u32 kClass747Vtable = 0x82007A58;
inline constexpr u32 kClass59818DD0Vtable = 0x82008060;
inline constexpr u32 kClass433Vtable = 0x820083B8;
inline constexpr u32 kClass547Vtable = 0x82008400;
inline constexpr u32 kSpatialNodeMidVtable = 0x82006C58;  // the intermediate base of spatial-node classes
inline constexpr u32 kClass441Vtable = 0x82006D20;
inline constexpr u32 kClass601Vtable = 0x82007288;
inline constexpr u32 kClass628Vtable = 0x82007630;
inline constexpr u32 kClass632Vtable = 0x82007798;
inline constexpr u32 kClass60448585Vtable = 0x82008130;

inline constexpr u32 kZero = 0x82000A0C;  // f32 0
inline constexpr u32 kOne = 0x82000A10;   // f32 1
inline constexpr u32 kClass60448585Default = 0x82001C9C;  // the f32 a new Class60448585 takes at +712

// The float that a new Class59818DD0 takes at +704.
inline constexpr u32 kRenderNodeDefaultFloat = 0x82000A10;

// Class-name texts.
inline constexpr u32 kClass632Name = 0x82008274;
inline constexpr u32 kClass632Sort = 0x82008268;
inline constexpr u32 kClass70Name = 0x820083A8;
inline constexpr u32 kClass17Name = 0x82008328;
inline constexpr u32 kClass25Name = 0x82008338;
inline constexpr u32 kClass40Name = 0x82008344;
inline constexpr u32 kClass811B48D6Name = 0x82008358;
inline constexpr u32 kClass60Name = 0x82008374;
inline constexpr u32 kClass65Name = 0x8200838C;
inline constexpr u32 kClass1CCC5042Name = 0x82008398;
inline constexpr u32 kClass759Name = 0x82008444;
inline constexpr u32 kClass778Name = 0x82008464;
inline constexpr u32 kClass787Name = 0x82008478;
inline constexpr u32 kClass59818DD0Name = 0x82008508;
inline constexpr u32 kClass59818DD0Sort = 0x820084F8;
inline constexpr u32 kClass60448585Name = 0x8200852C;
inline constexpr u32 kClass60448585Sort = 0x82008518;
// The names of Class546 and Class69 are not known yet: placeholder addresses
// in the title-data area, where tests put their texts. Replace them with the
// title's addresses once known.
inline constexpr u32 kClass546Name = 0x82008600;
inline constexpr u32 kClass69Name = 0x82008610;

}  // namespace title

namespace globals {

// Cache words of the lazy type getters.
inline constexpr u32 kClass632Type = 0x824BD2E0;
inline constexpr u32 kClass70Type = 0x824BAA2C;
inline constexpr u32 kClass17Type = 0x8244E9EC;
inline constexpr u32 kClass25Type = 0x824B96C8;
inline constexpr u32 kClass40Type = 0x824BD310;
inline constexpr u32 kClass811B48D6Type = 0x82451E9C;
inline constexpr u32 kClass60Type = 0x82452398;
inline constexpr u32 kClass65Type = 0x8245239C;
inline constexpr u32 kClass1CCC5042Type = 0x824B86F8;
inline constexpr u32 kClass759Type = 0x8244FC7C;
inline constexpr u32 kClass778Type = 0x8244DFC0;
inline constexpr u32 kClass787Type = 0x824BAA44;
inline constexpr u32 kClass59818DD0Type = 0x82451D80;
inline constexpr u32 kClass60448585Type = 0x8244E9FC;

}  // namespace globals

// The array holders of Class8's subclasses: the member record in place at
// +88 (its versioned Load in slot 5) and its array at +112.
inline constexpr u32 kArrayHolderMember = 88;
inline constexpr u32 kArrayHolderArray = 112;
// The versioned Load's slot in a class's table.
inline constexpr u32 kVersionedLoadSlot = 5;

// Class546's type getter (bound at its address) and Class69's (no guest
// address yet: a host function). Their cache words are not known, so they
// ask RegisterType on every call, which answers the descriptor already
// registered under the class's id: each class is registered once.
u32 Class546GetType(Guest& g);
u32 Class69GetType(Guest& g);
// Their common body: the parent's descriptor, then RegisterType with no texts
// but the name and no extra words.
u32 RegisterUncached(Guest& g, u32 parent_getter, u32 name, u32 id, u32 creator, u32 flags);

// (destination member, source member): copy-assigns a counted byte array.
// No guest address yet: a host function registered nowhere.
void ByteArrayAssign(Guest& g, u32 destination, u32 source);

// (object, owner, table): the Class90 family's base part, then the class's
// own table. Answers the object.
u32 ConstructInClass90Family(Guest& g, u32 object, u32 owner, u32 vtable);

// The bytes left in the chunk open on `reader` (its end word, or the file's
// end when that lies before it), 0 past the end.
u32 ChunkBytesLeft(Guest& g, u32 reader);

// Class540's member copy: (destination, source of the class).
void Class540CopyMembers(Guest& g, u32 destination, u32 source);

// Every type getter of this area, parents before the classes that name them
// as parent, for the registration at start-up. Class69's getter has no guest
// address and is called before these.
inline constexpr u32 kClassGetters[] = {
    address::kClass546GetType,      address::kClass70GetType,       address::kClass632GetType,
    address::kClass59818DD0GetType, address::kClass60448585GetType, address::kClass17GetType,
    address::kClass25GetType,       address::kClass40GetType,       address::kClass811B48D6GetType,
    address::kClass60GetType,       address::kClass65GetType,       address::kClass1CCC5042GetType,
    address::kClass759GetType,      address::kClass778GetType,      address::kClass787GetType,
    // the second and third stretches
    0x82143990, 0x82143C50, 0x82143E40, 0x82144CE0, 0x82144E08, 0x821452C8, 0x82145448, 0x82145588,
    0x82146EC0, 0x821473F0, 0x821486C8, 0x8214AA10, 0x8214AB48, 0x8214B4C0, 0x8214B6E8, 0x82151AE0,
};

}  // namespace corvale::guest::render

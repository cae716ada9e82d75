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
};

}  // namespace corvale::guest::render

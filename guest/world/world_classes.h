#pragma once

#include "guest/kit/classes.h"

// The world classes' standard routines (type getters, type thunks, casts,
// creators, copies, handle-member Loads, typed holders) and the
// registration of every world class at start-up.
namespace corvale::guest::world {

namespace address {

// This area's getters.
inline constexpr u32 kClass615GetType = 0x820E89D8;
inline constexpr u32 kClass616GetType = 0x820E8B50;
inline constexpr u32 kClass786GetType = 0x820E8CA8;
inline constexpr u32 kClass2972FEE0GetType = 0x820E8EF0;
inline constexpr u32 kClass794GetType = 0x820E9158;
inline constexpr u32 kClass695GetType = 0x820E9788;
inline constexpr u32 kClass46275ED8GetType = 0x820E9A20;
inline constexpr u32 kClass696GetType = 0x820E9D88;
inline constexpr u32 kClass777GetType = 0x820EA0C8;
inline constexpr u32 kClass774GetType = 0x820EA3F8;
inline constexpr u32 kClass74GetType = 0x820EB510;
inline constexpr u32 kClass43GetType = 0x820EC188;
inline constexpr u32 kClass760GetType = 0x820EC9C8;
inline constexpr u32 kClass61GetType = 0x820ECEC0;
inline constexpr u32 kClass14GetType = 0x820ED700;
inline constexpr u32 kClass76090933GetType = 0x820FBD98;
inline constexpr u32 kClass12GetType = 0x820FC430;
inline constexpr u32 kClass636GetType = 0x820FCA88;
inline constexpr u32 kClass640GetType = 0x820FF1F8;
inline constexpr u32 kClass631GetType = 0x820FF788;
inline constexpr u32 kClass746GetType = 0x820DCB38;

// Neighbours' getters and routines the rows name.
inline constexpr u32 kClass763GetType = 0x820EC8C0;
inline constexpr u32 kClass792DynamicCast = 0x820E6610;
inline constexpr u32 kClass792CopyMembers = 0x820D9860;     // (this, source or 0) -> r3
inline constexpr u32 kTransformRecordCopy = 0x820D6D58;     // (memory, source)
inline constexpr u32 kUnbindTextureSlots = 0x820E2E00;      // (device-state record)
inline constexpr u32 kClearPendingFlagList = 0x820BCD98;
inline constexpr u32 kCollectListEntries = 0x820D41D0;      // (record)
inline constexpr u32 kLoadNameChunk = 0x82099CC0;           // (object, handle) -> 1 when accepted
inline constexpr u32 kLoadOwnedPtrArray = 0x8209A7F8;       // (array, reader)
inline constexpr u32 kLoadPolymorphicArray = 0x82097568;    // (array, reader)

}  // namespace address

namespace title {

// Virtual tables of the classes the creators build in place.
inline constexpr u32 kClass616Vtable = 0x820033D0;
inline constexpr u32 kClassF0EC85B0Vtable = 0x82003548;
inline constexpr u32 kClass46275ED8Vtable = 0x820036B0;
inline constexpr u32 kClass760Vtable = 0x820041D0;
inline constexpr u32 kClass758Vtable = 0x82004494;

// Floats that the creators store.
inline constexpr u32 kClass46275ED8Floats[] = {0x820036AC, 0x82000A08, 0x82001A38, 0x8200294C};  // +32..+44
inline constexpr u32 kClass760Float = 0x82000A10;  // +24
inline constexpr u32 kZeroFloat = 0x82000A0C;
inline constexpr u32 kOneFloat = 0x82000A10;
inline constexpr u32 kTimebaseFrequency = 0x82000980;  // s32
inline constexpr u32 kClass766BaseVtable = 0x820009D4;
// Class766's own table is not known yet: a placeholder in the title-data
// area, where tests put theirs. Replace it with the title's address once
// known.
inline constexpr u32 kClass766Vtable = 0x82008640;

}  // namespace title

// Value objects of the Class624 family and records the creators build.
inline constexpr u32 kHandleValueSize = 12;
inline constexpr u32 kHandleValue = 8;        // the ObjectHandle of a handle value object
inline constexpr u32 kDeviceStateRecord = 112;  // the record ReleaseDeviceState unbinds
inline constexpr u32 kTransformRecordSize = 128;
inline constexpr u32 kTransformRecordAlignment = 16;
inline constexpr u32 kClass758Marker = 0xABCD1234;
inline constexpr u32 kClass766Size = 64;
inline constexpr u32 kClass766Elements = 52;  // owned pointer array
inline constexpr u32 kKeyedElements = 52;     // the keyed lookup's counted array

// The body of the getters whose cache words and texts are not known: they ask
// RegisterType on every call, which answers the descriptor already registered
// under the id, so each class is registered once.
using classes::RegisterById;

// Every type getter of this area, parents before the classes that name them,
// for the registration at start-up.
inline constexpr u32 kClassGetters[] = {
    address::kClass615GetType,     address::kClass616GetType,       address::kClass786GetType,
    address::kClass2972FEE0GetType, address::kClass794GetType,      address::kClass695GetType,
    address::kClass46275ED8GetType, address::kClass696GetType,      address::kClass777GetType,
    address::kClass774GetType,     address::kClass74GetType,        address::kClass43GetType,
    address::kClass760GetType,     address::kClass61GetType,        address::kClass14GetType,
    address::kClass76090933GetType, address::kClass12GetType,       address::kClass636GetType,
    address::kClass640GetType,     address::kClass631GetType,       address::kClass746GetType,
    address::kClass763GetType,     0x820EC690 /* Class766 */,       0x820ECF98 /* Class542 */,
    0x820ED628 /* Class758 */,     0x820FC658 /* Class4240F7C5 */,  0x820E8FE0 /* ClassF0EC85B0 */,
    0x820ED078 /* Class30 */,      0x820FBE78 /* Class642 */,       0x820FE8C8 /* Class467 */,
    0x82100750 /* Class49 */,      0x820FEC48 /* Class53 */,        0x820FF9B0 /* Class73CEB6A4 */,
    0x82105028 /* Class313 */,     0x82105100 /* Class85D09245 */,  0x821045B8 /* Class644 */,
};

// The neighbouring areas' getters of the classes the world classes name
// (parents, casts' classes), parents first: the start-up registration calls
// them before the world classes'.
inline constexpr u32 kNeighbourGetters[] = {
    0x820B3DB8 /* Class10 */,  0x820B4BC8 /* Class32 */,  0x820B4C40 /* Class34 */,  0x820B63C0 /* Class33 */,
    0x820B4CB0 /* Class91 */,  0x820BB8B0 /* Class600 */, 0x820B64B0 /* Class790 */, 0x820B6688 /* Class634 */,
    0x820B67D0 /* Class635 */, 0x820B6760 /* Class641 */, 0x820B5650 /* Class781 */, 0x820B5730 /* Class782 */,
    0x820B58B0 /* Class783 */, 0x820B55D8 /* Class38 */,  0x820B77A0 /* Class76 */,  0x820B4E80 /* Class622 */,
    0x820B3EC0 /* Class749 */, 0x820B5180 /* Class603 */, 0x820B7A48 /* Class72 */,  0x820BA338 /* Class196 */,
    0x820B4188 /* Class617 */, 0x820B42F0 /* Class618 */, 0x820B44E8 /* Class619 */, 0x820B46E0 /* Class620 */,
    0x820B48D0 /* Class621 */, 0x820B7C50 /* Class725 */, 0x820CC4D0 /* Class575 */, 0x820CFE08 /* Class731 */,
    0x820D08B0 /* Class732 */, 0x820D9CB0 /* Class627 */, 0x820B3F98 /* Class8 */,   0x820D9740 /* Class792 */,
    0x820C23B0 /* Class552 */, 0x820DF6E8 /* Class288 */,
};

// Calls every type getter of the world classes once (the neighbours' above,
// this area's, then the getter without a guest address), for the static
// initialisers.
void RegisterWorldClasses(Guest& g);

}  // namespace corvale::guest::world

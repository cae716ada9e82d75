#pragma once

#include "guest/kit/classes.h"
#include "guest/world/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

// The world classes' standard routines (type getters, type thunks, casts,
// creators, copies, handle-member Loads, typed holders) and the
// registration of every world class at start-up.
namespace corvale::guest::world {

namespace title {

// Floats that the creators store.
inline constexpr u32 kClass46275ED8Floats[] = {0x820036AC, guest::core::title::kFloatHalf, guest::core::title::kDepthOffsetScale2, guest::core::title::kCubeNear};  // +32..+44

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

// A value object of a class whose own table (title_data.h) is not known:
// `size` bytes (alignment 4) from the heap's arena, every word after the
// table and the owner zero; 0 when the arena gives none, and, without
// allocating, while the table stands at kNoTable (guest/kit/classes.h).
u32 CreateObjectOverTable(Guest& g, u32 heap, u32 owner, u32 size, u32 table, const char* name);
// The creators of the value classes whose tables are not known, as their
// creations over the class's table: the creator bound at the class's address
// runs it over the title's datum, and no path of the program over another
// table; a test may, to see what it makes once the table is known.
u32 Class615CreateOver(Guest& g, u32 table, u32 heap, u32 owner);
u32 Class786CreateOver(Guest& g, u32 table, u32 heap, u32 owner);
u32 Class2972FEE0CreateOver(Guest& g, u32 table, u32 heap, u32 owner);
u32 Class774CreateOver(Guest& g, u32 table, u32 heap, u32 owner);
u32 Class695CreateOver(Guest& g, u32 table, u32 heap, u32 owner);

// The body of the getters whose cache words and texts are not known: they ask
// RegisterType on every call, which answers the descriptor already registered
// under the id, so each class is registered once.
using classes::RegisterById;

// Every type getter of this area, parents before the classes that name them,
// for the registration at start-up.
inline constexpr u32 kClassGetters[] = {
    AddressOf(guest::world::routine::Class615GetType),     AddressOf(guest::world::routine::Class616GetType),       AddressOf(guest::world::routine::Class786GetType),
    AddressOf(guest::world::routine::Class2972FEE0GetType), AddressOf(guest::world::routine::Class794GetType),      AddressOf(guest::world::routine::Class695GetType),
    AddressOf(guest::world::routine::Class46275ED8GetType), AddressOf(guest::world::routine::Class696GetType),      AddressOf(guest::world::routine::Class777GetType),
    AddressOf(guest::world::routine::Class774GetType),     AddressOf(guest::world::routine::Class74GetType),        AddressOf(guest::world::routine::Class43GetType),
    AddressOf(guest::world::routine::Class760GetType),     AddressOf(guest::world::routine::Class61GetType),        AddressOf(guest::world::routine::Class14GetType),
    AddressOf(guest::world::routine::Class76090933GetType), AddressOf(guest::world::routine::Class12GetType),       AddressOf(guest::world::routine::Class636GetType),
    AddressOf(guest::world::routine::Class640GetType),     AddressOf(guest::world::routine::Class631GetType),       AddressOf(guest::world::routine::Class746GetType),
    AddressOf(guest::world::routine::Class763GetType),     AddressOf(guest::world::routine::Class766GetType),       AddressOf(guest::world::routine::Class542GetType),
    AddressOf(guest::world::routine::Class758GetType),     AddressOf(guest::world::routine::Class4240F7C5GetType),  AddressOf(guest::world::routine::ClassF0EC85B0GetType),
    AddressOf(guest::world::routine::Class30GetType),      AddressOf(guest::world::routine::Class642GetType), AddressOf(guest::world::routine::Class467GetType),
    AddressOf(guest::world::routine::Class49GetType),      AddressOf(guest::world::routine::Class53GetType),        AddressOf(guest::world::routine::Class73CEB6A4GetType),
    AddressOf(guest::world::routine::Class313GetType),     AddressOf(guest::world::routine::Class85D09245GetType),  0x821045B8 /* Class644 */,
};

// The neighbouring areas' getters of the classes the world classes name
// (parents, casts' classes), parents first: the start-up registration calls
// them before the world classes'.
inline constexpr u32 kNeighbourGetters[] = {
    0x820B3DB8 /* Class10 */,  0x820B4BC8 /* Class32 */,  0x820B4C40 /* Class34 */,  0x820B63C0 /* Class33 */,
    0x820B4CB0 /* Class91 */,  AddressOf(guest::render::routine::Class600GetType), AddressOf(guest::render::routine::Class790GetType), 0x820B6688 /* Class634 */,
    0x820B67D0 /* Class635 */, 0x820B6760 /* Class641 */, 0x820B5650 /* Class781 */, AddressOf(guest::render::routine::Class782GetType),
    AddressOf(guest::render::routine::Class783GetType), 0x820B55D8 /* Class38 */,  0x820B77A0 /* Class76 */,  0x820B4E80 /* Class622 */,
    0x820B3EC0 /* Class749 */, 0x820B5180 /* Class603 */, 0x820B7A48 /* Class72 */,  AddressOf(guest::world::routine::Class196GetType),
    0x820B4188 /* Class617 */, 0x820B42F0 /* Class618 */, 0x820B44E8 /* Class619 */, 0x820B46E0 /* Class620 */,
    0x820B48D0 /* Class621 */, 0x820B7C50 /* Class725 */, 0x820CC4D0 /* Class575 */, AddressOf(guest::world::routine::BallJointDefGetType),
    AddressOf(guest::world::routine::HingeJointDefGetType), 0x820D9CB0 /* Class627 */, AddressOf(guest::render::routine::Class8GetType),   AddressOf(guest::render::routine::Class792GetType),
    AddressOf(guest::world::routine::Class552GetType), AddressOf(guest::render::routine::Class288GetType),
};

// Calls every type getter of the world classes once (the neighbours' above,
// this area's, then the getter without a guest address), for the static
// initialisers.
void RegisterWorldClasses(Guest& g);

}  // namespace corvale::guest::world

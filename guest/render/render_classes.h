#pragma once

#include <initializer_list>

#include "guest/kit/classes.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"

// The render-side classes' standard routines (type getters, type thunks,
// casts, creators, copies, constructors, destructors and forwarders), and
// stand-ins for the renderable classes' routines that they call.
namespace corvale::guest::render {

namespace address {

inline constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

}  // namespace address

// The array holders of Class8's subclasses: the member record in place at
// +88 (its versioned Load in slot 5) and its array at +112.
inline constexpr u32 kArrayHolderMember = 88;
inline constexpr u32 kArrayHolderArray = 112;
// The versioned Load's slot in a class's table.
inline constexpr u32 kVersionedLoadSlot = 5;


// (object, owner, table): the Class90 family's base part, then the class's
// own table. Answers the object.
u32 ConstructInClass90Family(Guest& g, u32 object, u32 owner, u32 vtable);

// (destination, source): the managed-object part (ManagedObject::CopyFrom),
// then the u32 words and the single bytes at the given offsets, in order.
void CopyManagedFields(Guest& g, u32 destination, u32 source, std::initializer_list<u32> words,
                       std::initializer_list<u32> bytes = {});

// (heap, owner): allocates `size` bytes in the heap's arena and stores the
// table at +0 and the owner at +4; 0 when the arena gives no block.
u32 CreateWithTable(Guest& g, u32 heap, u32 owner, u32 size, u32 alignment, u32 vtable);

// A sized form over an empty base level: a version-1 sized block holding an
// empty version-1 block, then `body(reader)` inside the outer block.
template <class Body>
void SizedBlockOverEmptyBase(Guest& g, u32 handle, Body&& body) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize);
  const u32 outer = frame.Locals();
  const u32 inner = outer + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBeginSized, outer, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderBeginSized, inner, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderEndSized, inner);
  body(outer);
  g.Call(guest::core::routine::ChunkReaderEndSized, outer);
}

// Class540's member copy: (destination, source of the class).
void Class540CopyMembers(Guest& g, u32 destination, u32 source);

// Every type getter of this area, parents before the classes that name them
// as parent, for the registration at start-up.
inline constexpr u32 kClassGetters[] = {
    // the renderable classes (Class651 before Class798, its child; Class69
    // before Class70), Class24 and the rows of Class776 and Class556, then
    // the Class47 companion
    AddressOf(guest::render::routine::Class69GetType), 0x82134BC8, AddressOf(guest::render::routine::Class798GetType), 0x821350D8, 0x821352B8, 0x82136578, 0x82136670, 0x82136790, 0x82136A98, 0x82136D98,
    AddressOf(guest::render::routine::ClassD7E6D82AGetType), AddressOf(guest::render::routine::Class24GetType), AddressOf(guest::input::routine::GetType),
    AddressOf(guest::input::routine::Class556GetType), 0x82142F58,
    AddressOf(guest::render::routine::Class546GetType),      AddressOf(guest::render::routine::Class70GetType),       AddressOf(guest::render::routine::Class632GetType),
    AddressOf(guest::render::routine::Class59818DD0GetType), AddressOf(guest::render::routine::Class60448585GetType), AddressOf(guest::render::routine::Class17GetType),
    AddressOf(guest::render::routine::Class25GetType),       AddressOf(guest::render::routine::Class40GetType),       AddressOf(guest::render::routine::Class811B48D6GetType),
    AddressOf(guest::render::routine::Class60GetType),       AddressOf(guest::render::routine::Class65GetType),       AddressOf(guest::render::routine::Class1CCC5042GetType),
    AddressOf(guest::render::routine::Class759GetType),      AddressOf(guest::render::routine::Class778GetType),      AddressOf(guest::render::routine::Class787GetType),
    // the spatial-node parameter classes: Class627, Class792
    0x820D9CB0, AddressOf(guest::render::routine::Class792GetType),
    // getters of the class type rows
    0x82134D90, 0x821351D8, 0x821357C8, 0x821358C0, 0x82135A20, 0x82136868, 0x821436D0, 0x821438B0,
    0x8210C780, 0x8210C860, 0x8210C9E0, 0x8210CAC0, 0x8210CC40, 0x8210CFA0, 0x8210D1C0, 0x8210D2A0,
    0x8210DAE8, 0x8210FB38, 0x8210FD10, AddressOf(guest::render::routine::Class126GetType), AddressOf(guest::render::routine::Class13GetType),
    AddressOf(guest::render::routine::Class21GetType), 0x82143C50, 0x82143E40, 0x82144CE0, AddressOf(guest::render::routine::Class97GetType), 0x821452C8, AddressOf(guest::render::routine::Class45GetType), 0x82145588,
    AddressOf(guest::render::routine::Class601GetType), AddressOf(guest::render::routine::Class745GetType), AddressOf(guest::render::routine::Class1363F5B0GetType), 0x8214AA10, AddressOf(guest::render::routine::Class52GetType), 0x8214B4C0, AddressOf(guest::render::routine::Class48GetType), AddressOf(guest::render::routine::Class29GetType),
};

}  // namespace corvale::guest::render

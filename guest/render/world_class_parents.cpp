// Stand-ins for the spatial-node areas' routines that the world classes
// reach: the type getters of the classes they name, the constructors and
// member copies their creators and copies call, and the pending list that
// the end-of-world step clears.
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/registration_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

// Type getters of the classes that the world classes name as parents, casts'
// classes and the copies' sources. Their cache words and texts are not known: each
// registers its class by id under its parent on every call (the registry
// answers the record already registered), with the flags and extra words the
// classes are known to pass, and no creator (the creators are not translated:
// creating one of these classes by id gives no object).

GUEST_TYPE_GETTER_BY_ID(0x820DF6E8, {.parent = 0x820B6688, .id = 288, .creator = title::kClass288Creator,
                                     .name = title::kClass288Name, .sort = title::kClass288Sort});  // Class288

// Class746's creator, which its getter registers: 120 bytes, the
// constructor (memory, owner); answers the object.
GUEST_CREATOR(0x820DCAD0, {.size = 120, .alignment = 4, .constructor = AddressOf(guest::objects::routine::SmallRecordFConstruct)});

// Class644::Class644 (memory, owner): the small-record base, +108 = 0, the
// class's table, byte +112 = 1, +116 = 0; answers the object.
u32 Class644Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::objects::routine::SmallRecordAConstruct, object, owner);
  g.Write<u32>(object + 108, 0);
  g.Write<u32>(object, guest::core::title::kClass644Vtable);
  g.Write<u8>(object + 112, 1);
  g.Write<u32>(object + 116, 0);
  return object;
}
GUEST_FUNCTION(0x820DD1C0, Class644Construct);
QEL_GUEST_REFERENCE(0x820DD1C0, kConstructor, AddressOf(guest::objects::routine::SmallRecordAConstruct), "base constructor");


}  // namespace corvale::guest::render

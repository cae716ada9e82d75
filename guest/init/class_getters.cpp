// Type getters of title classes that no other area builds. Their cache words,
// texts and most creators have no known address: such a getter registers by
// id on every call, and the registry answers the descriptor already
// registered under that id, so each class is registered once. Class572's
// getter has its cache word and texts and caches.
#include "guest/init/class_getters.h"

#include "guest/core/routines.h"
#include "guest/init/registration_data.h"
#include "guest/init/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/script/routines.h"

namespace corvale::guest::init {
namespace {

namespace cr = guest::core::routine;
namespace sr = guest::script::routine;
using classes::ByIdRow;
using classes::GetTypeById;

constexpr ByIdRow kClass101{.parent = AddressOf(sr::Class179GetType), .id = 101, .creator = 0x82226140,
                            .word_a = title::kClass101TypeWordA, .word_b = title::kClass101TypeWordB, .flags = 1,
                            .name = title::kClass101Name, .sort = title::kClass101Sort};
constexpr ByIdRow kClass190{.parent = AddressOf(cr::RootObjectGetType), .id = 190, .creator = title::kClass190Creator,
                            .name = title::kClass190Name, .sort = title::kClass190Sort};
constexpr ByIdRow kClass254{.parent = AddressOf(cr::RootObjectGetType), .id = 254, .creator = title::kClass254Creator,
                            .name = title::kClass254Name, .sort = title::kClass254Sort};
constexpr ByIdRow kClass255{.parent = AddressOf(sr::ScriptUnaryNodeGetType), .id = 255, .creator = title::kClass255Creator,
                            .name = title::kClass255Name, .sort = title::kClass255Sort};
constexpr ByIdRow kClass275{.parent = AddressOf(cr::CoreObjectGetType), .id = 275, .creator = 0x8219B168,
                            .name = title::kClass275Name, .sort = title::kClass275Sort};
constexpr ByIdRow kClass339{.parent = AddressOf(cr::RootObjectGetType), .id = 339, .creator = title::kClass339Creator,
                            .name = title::kClass339Name, .sort = title::kClass339Sort};
constexpr ByIdRow kClass440{.parent = AddressOf(cr::SharedBaseGetType), .id = 440, .creator = title::kClass440Creator,
                            .word_a = title::kClass440TypeWordA, .word_b = title::kClass440TypeWordB, .flags = 1,
                            .name = title::kClass440Name, .sort = title::kClass440Sort};
constexpr ByIdRow kClass446{.parent = AddressOf(cr::RootObjectGetType), .id = 446, .creator = title::kClass446Creator,
                            .name = title::kClass446Name, .sort = title::kClass446Sort};
constexpr ByIdRow kClass649{.parent = AddressOf(sr::ScriptNodeGetType), .id = 649, .creator = title::kClass649Creator,
                            .name = title::kClass649Name, .sort = title::kClass649Sort};
constexpr ByIdRow kClass653{.parent = AddressOf(cr::RootObjectGetType), .id = 653, .creator = title::kClass653Creator,
                            .name = title::kClass653Name, .sort = title::kClass653Sort};
constexpr ByIdRow kClassAC71CC61{.parent = AddressOf(cr::RootObjectGetType), .id = 0xAC71CC61,
                                 .creator = title::kClassAC71CC61Creator, .name = title::kClassAC71CC61Name,
                                 .sort = title::kClassAC71CC61Sort};

// The creators of Class101 and Class275 are bound with the node classes'
// creators; the other classes' creators, texts and words have no guest
// address yet: the rows register their data, which stand at 0
// (registration_data.h).

// Class572: under Class185, no creator.
constexpr classes::TypeRow kClass572{.cache = title::kClass572Type, .parent = AddressOf(sr::Class185GetType), .id = 572,
                                     .name = title::kClass572Name, .sort = title::kClass572Sort};

}  // namespace

u32 Class101GetType(Guest& g) { return GetTypeById<kClass101>(g); }
u32 Class190GetType(Guest& g) { return GetTypeById<kClass190>(g); }
u32 Class254GetType(Guest& g) { return GetTypeById<kClass254>(g); }
u32 Class255GetType(Guest& g) { return GetTypeById<kClass255>(g); }
u32 Class275GetType(Guest& g) { return GetTypeById<kClass275>(g); }
u32 Class339GetType(Guest& g) { return GetTypeById<kClass339>(g); }
u32 Class440GetType(Guest& g) { return GetTypeById<kClass440>(g); }
u32 Class446GetType(Guest& g) { return GetTypeById<kClass446>(g); }
u32 Class572GetType(Guest& g) { return classes::GetType<kClass572>(g); }
u32 Class649GetType(Guest& g) { return GetTypeById<kClass649>(g); }
u32 Class653GetType(Guest& g) { return GetTypeById<kClass653>(g); }
u32 ClassAC71CC61GetType(Guest& g) { return GetTypeById<kClassAC71CC61>(g); }

}  // namespace corvale::guest::init

// The registration boilerplate of the effect-definition classes: lazy type
// getters, the CoreAux companions' getters and creators, checked casts,
// slot-0 type virtuals and creators, one row each, and the few constructors
// and small virtuals that lie among them.
#include "guest/effects/registration_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace cr = guest::core::routine;
namespace wr = guest::world::routine;

using classes::CopyByte;
using classes::CopyWord;

// ---------------------------------------------------------------------------
// Lazy type getters.

GUEST_TYPE_GETTER(0x82125480, {.cache = 0x824BACC0, .parent = 0x820B55D8, .id = 42, .flags = 1, .creator = 0x82125400,
                               .name = title::kClass42Name, .sort = title::kClass42Sort,
                               .word_a = guest::platform::title::kStreamFileFormat, .word_b = 0x820036E4});  // Class42
GUEST_TYPE_GETTER(0x82126818, {.cache = 0x824BD2F8, .parent = AddressOf(cr::RootObjectGetType), .id = 738,
                               .creator = 0x82126780, .name = title::kClass738Name, .sort = title::kClass738Sort});  // Class738
GUEST_TYPE_GETTER(0x8212B1A8, {.cache = 0x82451E98, .parent = 0x820B4CB0, .id = 744, .creator = 0x8212B140,
                               .name = 0x82006860, .sort = 0x8200684C});  // Class744 (parent Class91)
GUEST_TYPE_GETTER(0x8212B8E0, {.cache = 0x82452118, .parent = AddressOf(guest::objects::routine::Class551GetType),
                               .id = 558, .creator = 0x8212B878, .name = 0x820068B4, .sort = 0x820068A4});  // Class558
GUEST_TYPE_GETTER(0x8212B9B8, {.cache = 0x824BAA40, .parent = AddressOf(guest::objects::routine::Class562GetType),
                               .id = 563, .creator = 0x8212B950, .name = 0x820068E0, .sort = 0x820068C8});  // Class563

// CoreAux companions: flags 0x10 exactly when bit 0 of the target class's
// flags is set. Class775's texts are not known: it registers without them.
GUEST_COMPANION_TYPE_GETTER(0x82124038, {.cache = 0x8244FC54, .element = AddressOf(wr::Class14GetType), .id = 15,
                                         .creator = 0x82123FD0, .name = 0x820063B0});  // Class15
GUEST_COMPANION_TYPE_GETTER(0x82124248, {.cache = 0x824523CC, .element = AddressOf(wr::Class763GetType), .id = 770,
                                         .creator = 0x821241E0, .name = 0x82006404});  // Class770
GUEST_COMPANION_TYPE_GETTER(0x82124410, {.cache = 0x824B8F60, .element = AddressOf(guest::input::routine::Class67GetType),
                                         .id = 68, .creator = 0x821243A8, .name = 0x8200646C});  // Class68
GUEST_COMPANION_TYPE_GETTER(0x821244F0, {.cache = 0x8244FC80, .element = AddressOf(guest::input::routine::Class442GetType), .id = 474, .creator = 0x82124488,
                                         .name = 0x82006478});  // Class474
GUEST_COMPANION_TYPE_GETTER(0x821245D0, {.cache = 0x82451D88, .element = AddressOf(guest::world::routine::Class542GetType), .id = 543, .creator = 0x82124568,
                                         .name = 0x82006484});  // Class543
GUEST_COMPANION_TYPE_GETTER(0x821246B0, {.cache = 0x824B904C, .element = AddressOf(wr::Class696GetType), .id = 697,
                                         .creator = 0x82124648, .name = 0x82006494});  // Class697
GUEST_COMPANION_TYPE_GETTER(0x821247D8, {.cache = 0x8244DF98, .element = AddressOf(wr::Class636GetType), .id = 630,
                                         .creator = 0x82124770, .name = 0x820064B0});  // Class630
GUEST_COMPANION_TYPE_GETTER(0x821248B8, {.cache = 0x824BD304, .element = AddressOf(wr::Class777GetType), .id = 775,
                                         .creator = 0x82124850, .name = title::kClass775Name});  // Class775
GUEST_COMPANION_TYPE_GETTER(0x82124A28, {.cache = 0x82452114, .element = AddressOf(wr::Class794GetType), .id = 795,
                                         .creator = 0x821249C0, .name = 0x820064D8});  // Class795
GUEST_COMPANION_TYPE_GETTER(0x82124B08, {.cache = 0x824BD31C, .element = AddressOf(wr::Class74GetType), .id = 75,
                                         .creator = 0x82124AA0, .name = 0x820064EC});  // Class75
GUEST_COMPANION_TYPE_GETTER(0x821348A8, {.cache = 0x824B8D54, .element = AddressOf(guest::render::routine::Class126GetType),
                                         .id = 58, .creator = 0x82134840, .name = 0x82006A1C});  // Class58

// ---------------------------------------------------------------------------
// Companion creators: 16 bytes, the companion constructor with (object, owner, 0).

#define COMPANION_CREATOR(at, ctor) GUEST_CREATOR(at, {.size = 16, .alignment = 4, .constructor = ctor, .zero_args = 1})
COMPANION_CREATOR(0x82123FD0, 0x8210C8D8);  // Class15
COMPANION_CREATOR(0x821241E0, 0x8210CB38);  // Class770
COMPANION_CREATOR(0x821243A8, 0x8210CCB8);  // Class68
COMPANION_CREATOR(0x82124488, 0x8210CD58);  // Class474
COMPANION_CREATOR(0x82124568, 0x8210CDF8);  // Class543
COMPANION_CREATOR(0x82124648, 0x8210CE98);  // Class697
COMPANION_CREATOR(0x82124770, AddressOf(guest::render::routine::Class630Construct));  // Class630
COMPANION_CREATOR(0x82124850, 0x8210D0B8);  // Class775
COMPANION_CREATOR(0x821249C0, 0x8210D318);  // Class795
COMPANION_CREATOR(0x82124AA0, 0x8210D3B8);  // Class75
COMPANION_CREATOR(0x82134718, 0x82124140);  // Class764
COMPANION_CREATOR(0x82134840, 0x821242C0);  // Class58
#undef COMPANION_CREATOR

// Companion constructors (object, owner, force byte) and target-flag queries.
GUEST_HOLDER_CONSTRUCTOR(0x82124140, {.vtable = 0x820063C0, .partner = 0x8210FD10});  // Class764: Class406
GUEST_TYPE_FLAG(0x821241B8, 0x8210FD10);
GUEST_HOLDER_CONSTRUCTOR(0x821242C0, {.vtable = 0x82006428,
                                      .partner = AddressOf(guest::render::routine::Class126GetType)});  // Class58: Class126
GUEST_TYPE_FLAG(0x82124338, AddressOf(guest::render::routine::Class126GetType));

// Other creators.
GUEST_STORING_CREATOR(0x82125400, {.size = 120, .alignment = 4,
                                   .constructor = AddressOf(guest::objects::routine::Class42Construct),
                                   .vtable = 0x82005AA8});  // Class42
GUEST_CREATOR(0x8212B878, {.size = 256, .alignment = 16,
                           .constructor = AddressOf(guest::input::routine::Class558Construct)});  // Class558
GUEST_CREATOR(0x8212B950, {.size = 1920, .alignment = 16,
                           .constructor = AddressOf(guest::input::routine::Class563Construct)});  // Class563
GUEST_CREATOR(0x82126440, {.size = 152, .alignment = 4, .constructor = 0x82118050});  // Class46
GUEST_CREATOR(0x82134B60, {.size = 324, .alignment = 4,
                           .constructor = AddressOf(guest::effects::routine::Class651Construct)});  // Class651

// Class738 (heap, owner): 176 bytes (alignment 16) with the fields set
// inline; the bytes between +8 and +144 are left as allocated.
// Allocates in the heap's arena and stores the table and the owner; 0 when
// the allocation fails.
u32 AllocateWithTableAndOwner(Guest& g, u32 heap, u32 size, u32 alignment, u32 vtable, u32 owner) {
  const u32 object = classes::AllocateInHeap(g, heap, size, alignment);
  if (object == 0) return 0;
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 4, owner);
  return object;
}

u32 CreateClass738(Guest& g, u32 heap, u32 owner) {
  const u32 object = AllocateWithTableAndOwner(g, heap, 176, 16, guest::input::title::kClass738Vtable, owner);
  if (object == 0) return 0;
  g.Write<u32>(object + 144, 0);
  g.Write<u8>(object + 148, 1);
  g.Write<u8>(object + 149, 0);
  g.Write<u8>(object + 150, 0);
  g.Write<u32>(object + 152, 0);
  g.Write<u32>(object + 156, 0);
  g.Write<u32>(object + 160, 0xFFFFFFFFu);
  g.Write<u32>(object + 164, 0xFFFFFFFFu);
  return object;
}
GUEST_FUNCTION(0x82126780, CreateClass738);

// Class773 (heap, owner): 48 bytes with the fields set inline, four of them
// title floats.
u32 CreateClass773(Guest& g, u32 heap, u32 owner) {
  const u32 object = AllocateWithTableAndOwner(g, heap, 48, 4, guest::input::title::kVtable_82005CC4, owner);
  if (object == 0) return 0;
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  g.Write<u32>(object + 16, 0);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object + 20, zero);
  g.Write<u32>(object + 24, zero);
  g.Write<u32>(object + 28, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(object + 32, g.Read<u32>(guest::core::title::kShapeParameterC));
  g.Write<u32>(object + 36, g.Read<u32>(guest::objects::title::kFloat2408));
  g.Write<u32>(object + 40, 1);
  g.Write<u32>(object + 44, 0);
  return object;
}
GUEST_FUNCTION(0x821254F8, CreateClass773);

// ---------------------------------------------------------------------------
// Checked casts.

GUEST_CHECKED_CAST(0x82123258, 0x8210C780);  // Class9
GUEST_CHECKED_CAST(0x821232A8, 0x8210C860);  // Class11
GUEST_CHECKED_CAST(0x821232F8, 0x8210C9E0);  // Class31
GUEST_CHECKED_CAST(0x82123348, 0x8210CAC0);  // Class39
GUEST_CHECKED_CAST(0x82123398, 0x8210CC40);  // Class62
GUEST_CHECKED_CAST(0x821233E8, 0x8210CFA0);  // Class623
GUEST_CHECKED_CAST(0x82123438, 0x8210D1C0);  // Class784
GUEST_CHECKED_CAST(0x82123488, 0x8210D2A0);  // Class793
GUEST_CHECKED_CAST(0x821234D8, 0x8210DAE8);  // Class93
GUEST_CHECKED_CAST(0x82133F80, 0x82124038);  // Class15
GUEST_CHECKED_CAST(0x82133FD0, 0x82124248);  // Class770
GUEST_CHECKED_CAST(0x82134020, 0x82124410);  // Class68
GUEST_CHECKED_CAST(0x821340C0, 0x821245D0);  // Class543
GUEST_CHECKED_CAST(0x82134110, 0x821246B0);  // Class697
GUEST_CHECKED_CAST(0x82134160, 0x821247D8);  // Class630
GUEST_CHECKED_CAST(0x821341B0, 0x821248B8);  // Class775
GUEST_CHECKED_CAST(0x82134200, 0x82124A28);  // Class795
GUEST_CHECKED_CAST(0x82134250, 0x82124B08);  // Class75
GUEST_CHECKED_CAST(0x821342F0, AddressOf(guest::effects::routine::Class773GetType));  // Class773
GUEST_CHECKED_CAST(0x82134390, 0x82126818);  // Class738
GUEST_CHECKED_CAST(0x82134480, 0x8212B8E0);  // Class558
GUEST_CHECKED_CAST(0x82134520, AddressOf(guest::effects::routine::Class727GetType));  // Class727

// ---------------------------------------------------------------------------
// Slot-0 type virtuals.

GUEST_TYPE_VIRTUAL(0x82123EE0, AddressOf(cr::CoreClassBGetType));  // CoreClassB
GUEST_TYPE_VIRTUAL(0x82123F80, 0x8210C780);  // Class9
GUEST_TYPE_VIRTUAL(0x82123FC8, 0x8210C860);  // Class11
GUEST_TYPE_VIRTUAL(0x821240F0, 0x8210C9E0);  // Class31
GUEST_TYPE_VIRTUAL(0x82124138, 0x8210CAC0);  // Class39
GUEST_TYPE_VIRTUAL(0x821243A0, 0x8210CC40);  // Class62
GUEST_TYPE_VIRTUAL(0x82124768, 0x8210CFA0);  // Class623
GUEST_TYPE_VIRTUAL(0x82124970, 0x8210D1C0);  // Class784
GUEST_TYPE_VIRTUAL(0x821249B8, 0x8210D2A0);  // Class793
GUEST_TYPE_VIRTUAL(0x82125718, 0x8210DAE8);  // Class93
GUEST_TYPE_VIRTUAL(0x82126680, 0x8210FB38);  // Class769
GUEST_TYPE_VIRTUAL(0x821266D8, 0x8210FD10);  // Class406
GUEST_TYPE_VIRTUAL(0x82126720, AddressOf(guest::render::routine::Class126GetType));  // Class126
GUEST_TYPE_VIRTUAL(0x82126888, 0x82126818);  // Class738
GUEST_TYPE_VIRTUAL(0x8212CC38, AddressOf(guest::effects::routine::Class563GetType));  // Class563
GUEST_TYPE_VIRTUAL(0x82134838, 0x82124248);  // Class770
GUEST_TYPE_VIRTUAL(0x82134960, 0x82124410);  // Class68
GUEST_TYPE_VIRTUAL(0x821349A8, 0x821244F0);  // Class474
GUEST_TYPE_VIRTUAL(0x821349F0, 0x821245D0);  // Class543
GUEST_TYPE_VIRTUAL(0x82134A38, 0x821246B0);  // Class697
GUEST_TYPE_VIRTUAL(0x82134A80, 0x821247D8);  // Class630
GUEST_TYPE_VIRTUAL(0x82134AC8, 0x821248B8);  // Class775
GUEST_TYPE_VIRTUAL(0x82134B10, 0x82124A28);  // Class795
GUEST_TYPE_VIRTUAL(0x82134B58, 0x82124B08);  // Class75

// ---------------------------------------------------------------------------
// Constructors and small virtuals.

// The companions' copies (Class784's and the seven below): the byte at +8
// and the word at +12; a source of another class copies nothing (the cast
// answers 0).
GUEST_COPY_FROM(0x82124930, {.cast = 0x82123438, .steps = {CopyByte(8), CopyWord(12)}});
#define COMPANION_COPY(at, source_cast) GUEST_COPY_FROM(at, {.cast = source_cast, .steps = {CopyByte(8), CopyWord(12)}})
COMPANION_COPY(0x82123F40, 0x82123258);  // Class9
COMPANION_COPY(0x82123F88, 0x821232A8);  // Class11
COMPANION_COPY(0x821240B0, 0x821232F8);  // Class31
COMPANION_COPY(0x821240F8, 0x82123348);  // Class39
COMPANION_COPY(0x82124360, 0x82123398);  // Class62
COMPANION_COPY(0x82124728, 0x821233E8);  // Class623
COMPANION_COPY(0x82124978, 0x82123488);  // Class793
#undef COMPANION_COPY

// The session base (memory, owner): the managed-object base, then its table
// and three words.
void ConstructSessionBase(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, 0x82006360);
  g.Write<u32>(object + 88, 1);
  g.Write<u32>(object + 92, 0x00100000);
  g.Write<u32>(object + 96, 0);
}
GUEST_FUNCTION(0x82123E88, ConstructSessionBase);

// ClassD7E6D82A (memory, owner) -> memory: three empty pointer arrays, five
// colours (alpha in the top byte) and a title float.
u32 ConstructClassD7E6D82A(Guest& g, u32 object, u32 owner) {
  g.Call(cr::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, 0x82006790);
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object + 92, 0);
  g.Write<u32>(object + 96, 0);
  static constexpr u32 kColours[] = {0xFFFFFFFFu, 0xFF808080u, 0xFFFFFF00u, 0xFF00FFFFu, 0xFF000000u};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(object + 100 + 4 * i, kColours[i]);
  g.Write<u32>(object + 120, g.Read<u32>(guest::core::title::kFloatTwo));
  return object;
}
GUEST_FUNCTION(0x82128558, ConstructClassD7E6D82A);

// The array triple's constructor, a small object without the managed base
// (memory, owner) -> memory: its table, the owner, three empty arrays (key
// times, modes, loop regions) and looping off. The float curves that embed
// one run it before they store their own table.
u32 ConstructSmallObjectB(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, guest::input::title::kVtable_82005C00);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  g.Write<u32>(object + 16, 0);
  g.Write<u8>(object + 20, 0);
  return object;
}
GUEST_FUNCTION(0x82128800, ConstructSmallObjectB);

// (object): the render objects' refresh of the object, then its slot 24.
inline constexpr u32 kNotifySlot = 24;
void RefreshAndNotify(Guest& g, u32 object) {
  g.Call(guest::render::routine::RenderObjectsRestoreStep, object);
  g.CallVirtual(object, kNotifySlot);
}
GUEST_FUNCTION(0x82127290, RefreshAndNotify);

// Slot 4 (object, stream handle): a version-1 sized block around the body
// loader.
void SizedBlockLoad(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(cr::ChunkReaderBeginSized, Ptr<core::ChunkReader>(reader), Ptr<core::StreamHandle>(handle), 1u);
  g.Call(guest::effects::routine::FloatTrackLoadMembers, object, handle);
  g.Call(cr::ChunkReaderEndSized, Ptr<core::ChunkReader>(reader));
}
GUEST_FUNCTION(0x82126238, SizedBlockLoad);

// Returns at once: the area's empty virtual (counted_array_members.cpp).
void EmptyVirtual(Guest&);
GUEST_FUNCTION(0x82128960, EmptyVirtual);

}  // namespace corvale::guest::effects

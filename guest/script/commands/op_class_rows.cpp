// The registration of five game-flow op classes (their lazy type getters and
// creators), and the checked casts, slot-0 type virtuals, adapters and member
// copies of the classes the commands work with; the deleting destructor of
// ClassAA37A917 and a reset override.
#include "guest/kit/classes.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyWord;

// ---------------------------------------------------------------------------
// Getters and creators. ClassAA37A917 is built by its own constructor,
// Class517 and Class127 by Class513's with their own table stored after it,
// Class371 and Class191 by their constructors; a creator whose constructor
// builds the object answers what the constructor answers.

GUEST_TYPE_GETTER(0x82251F10, {.cache = 0x824FE260, .parent = AddressOf(guest::script::routine::Class133GetType), .id = 0xAA37A917,
                               .creator = 0x82251EA8, .name = 0x82018278, .sort = 0x8201826C});  // ClassAA37A917
GUEST_TYPE_GETTER(0x82252050, {.cache = 0x824FE7D8, .parent = AddressOf(guest::script::routine::Class513GetType), .id = 517,
                               .creator = 0x82251FD0, .name = 0x82018290, .sort = 0x82018284});  // Class517
GUEST_TYPE_GETTER(0x82252148, {.cache = 0x824FE604, .parent = AddressOf(guest::script::routine::Class513GetType), .id = 127,
                               .creator = 0x822520C0, .name = 0x820182A8, .sort = 0x8201829C});  // Class127
GUEST_TYPE_GETTER(0x82252268, {.cache = 0x824FDA0C, .parent = AddressOf(guest::script::routine::Class512GetType), .id = 371,
                               .creator = 0x82252200, .name = 0x820182C4, .sort = 0x820182B8});  // Class371
GUEST_TYPE_GETTER(0x82252388, {.cache = 0x824FE624, .parent = AddressOf(guest::script::routine::Class512GetType), .id = 191,
                               .creator = 0x82252320, .name = 0x820182DC, .sort = 0x820182D0});  // Class191
GUEST_DECLARE_TITLE_DATA(0x82018278);
GUEST_DECLARE_TITLE_DATA(0x8201826C);
GUEST_DECLARE_TITLE_DATA(0x82018290);
GUEST_DECLARE_TITLE_DATA(0x82018284);
GUEST_DECLARE_TITLE_DATA(0x820182A8);
GUEST_DECLARE_TITLE_DATA(0x8201829C);
GUEST_DECLARE_TITLE_DATA(0x820182C4);
GUEST_DECLARE_TITLE_DATA(0x820182B8);
GUEST_DECLARE_TITLE_DATA(0x820182DC);
GUEST_DECLARE_TITLE_DATA(0x820182D0);

GUEST_CREATOR(0x82251EA8, {.size = 240, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructHandleParam),
                           .constructor_result = true});  // ClassAA37A917
GUEST_STORING_CREATOR(0x82251FD0, {.size = 208, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass513),
                                   .vtable = 0x82018118});  // Class517
GUEST_STORING_CREATOR(0x822520C0, {.size = 224, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass513),
                                   .vtable = 0x82018160, .words = {{208, 0}}});  // Class127
GUEST_CREATOR(0x82252200, {.size = 256, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructHalfTickParam),
                           .constructor_result = true});  // Class371
GUEST_CREATOR(0x82252320, {.size = 272, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructTickRateParam),
                           .constructor_result = true});  // Class191

// ---------------------------------------------------------------------------
// Checked casts and slot-0 type virtuals.

GUEST_CHECKED_CAST(0x8224F2A8, AddressOf(guest::script::routine::Class139GetType));
GUEST_CHECKED_CAST(0x8224F2F8, AddressOf(guest::script::routine::Class679GetType));
GUEST_CHECKED_CAST(0x8224F348, AddressOf(guest::script::routine::Class141GetType));
GUEST_CHECKED_CAST(0x8224F398, AddressOf(guest::script::routine::Class133GetType));
GUEST_CHECKED_CAST(0x8224F3E8, AddressOf(guest::script::routine::Class6111CCDBGetType));
GUEST_CHECKED_CAST(0x8224F4D0, AddressOf(guest::script::routine::Class512GetType));
GUEST_CHECKED_CAST(0x8224F818, AddressOf(guest::script::routine::Class513GetType));
GUEST_CHECKED_CAST(0x8224F868, AddressOf(guest::script::routine::Class134GetType));
GUEST_CHECKED_CAST(0x8224F8B8, AddressOf(guest::script::routine::Class617A8A92GetType));

GUEST_TYPE_VIRTUAL(0x8224F948, AddressOf(guest::script::routine::Class139GetType));
GUEST_TYPE_VIRTUAL(0x8224F990, AddressOf(guest::script::routine::Class679GetType));
GUEST_TYPE_VIRTUAL(0x8224F9D8, AddressOf(guest::script::routine::Class141GetType));
GUEST_TYPE_VIRTUAL(0x8224FA38, AddressOf(guest::script::routine::Class133GetType));
GUEST_TYPE_VIRTUAL(0x8224FA80, AddressOf(guest::script::routine::Class6111CCDBGetType));
GUEST_TYPE_VIRTUAL(0x8224FF88, AddressOf(guest::script::routine::Class512GetType));
GUEST_TYPE_VIRTUAL(0x82251FC8, AddressOf(guest::script::routine::Class513GetType));
GUEST_TYPE_VIRTUAL(0x82252318, AddressOf(guest::script::routine::Class134GetType));
GUEST_TYPE_VIRTUAL(0x82252450, AddressOf(guest::script::routine::Class617A8A92GetType));

// The adapters: the reference record's own evaluation, the typed element
// reference's.
GUEST_FORWARDER(0x8224F158, AddressOf(guest::script::routine::EvaluateObjectRef));
GUEST_FORWARDER(0x8224F160, AddressOf(guest::script::routine::GetAsClassB48D79DF));

// ---------------------------------------------------------------------------
// Member copies (this, source): the source through the class's cast; a
// source the cast refuses copies nothing.

GUEST_COPY_FROM(0x8224F908, {.cast = 0x8224F2A8, .steps = {CopyByte(8), CopyWord(12)}});  // Class139
GUEST_COPY_FROM(0x8224F950, {.cast = 0x8224F2F8, .steps = {CopyByte(8), CopyWord(12)}});  // Class679
GUEST_COPY_FROM(0x8224F998, {.cast = 0x8224F348, .steps = {CopyByte(8), CopyWord(12)}});  // Class141
GUEST_COPY_FROM(0x8224FA40, {.cast = 0x8224F3E8, .steps = {CopyCall(AddressOf(guest::script::routine::Class6111CCDBAssign))}});
GUEST_COPY_FROM(0x8224FF48, {.cast = 0x8224F4D0, .steps = {CopyCall(AddressOf(guest::script::routine::Class512Assign))}});
GUEST_COPY_FROM(0x82251F88, {.cast = 0x8224F818, .steps = {CopyCall(AddressOf(guest::script::routine::Class513Assign))}});
GUEST_COPY_FROM(0x822522D8, {.cast = 0x8224F868, .steps = {CopyCall(AddressOf(guest::script::routine::Class134Assign))}});
GUEST_COPY_FROM(0x8224F9E0, {.cast = 0x8224F398, .steps = {CopyCall(AddressOf(guest::script::routine::CompositeRecordAssign)),
                                                           CopyWord(192), CopyWord(196)}});  // Class133
GUEST_COPY_FROM(0x822523F8, {.cast = 0x8224F8B8, .steps = {CopyCall(AddressOf(guest::script::routine::CompositeRecordAssign)),
                                                           CopyWord(192), CopyWord(196)}});  // Class617A8A92

// ---------------------------------------------------------------------------
// ClassAA37A917's deleting destructor: the op base's destruction, then the
// block freed when bit 0 of the flags is set.
GUEST_DELETING_DESTRUCTOR(0x82251E58, {.destructor = AddressOf(guest::script::routine::CineElementDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// The reset override: the base reset with r3 to r5 as given, then three
// words of this cleared; r3 keeps what the base reset left there.
namespace {
void ResetAndClearLinks(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 self = ctx.r3.u32;
  g.CallThroughTable(guest::script::routine::RebuildInstanceTables, self, ctx.r4.u32);
  for (const u32 offset : {592u, 516u, 520u}) g.Write<u32>(self + offset, 0);
}
}  // namespace
GUEST_FUNCTION(0x822521B8, ResetAndClearLinks);

}  // namespace corvale::guest::script::commands

// The routines that the two-reference element classes (Class233, Class232,
// Class477: a mode word and two owned element references after the head)
// share, and Class233's creator and debug texts.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/unary_loads.h"
#include "guest/script/routines.h"
#include "guest/script/model/deleting_destructor.h"

namespace corvale::guest::script::elements {

namespace {

namespace mem = ::corvale::guest::members;
using mem::Kind;
using mem::Sized;

constexpr u32 kMode = 8;
constexpr u32 kFirst = 12;
constexpr u32 kSecond = 16;

}  // namespace

// Class233 as created: mode 0, both references unset (own address | 1). The
// layout is the one all three classes share.
GUEST_MEMBER_TABLE(kClass233Table, {.size = 20, .vtable = 0x8200AAD0, .head = 8,
                                    .members = {{{kMode, Kind::kU32}, {kFirst, Kind::kElementSlot}, {kSecond, Kind::kElementSlot}}}});
GUEST_MEMBER_CREATOR(0x821A5958, kClass233Table);

// (this, source) -> this: the mode word, then both references with their
// ownership marks.
GUEST_MEMBER_ASSIGN(0x8217C6A0, kClass233Table, {});

// The mode word traced; the first reference in its own block; the second's
// owned target loaded in the outer block (nothing for a borrowed one).
GUEST_MEMBER_SIZED_PASS(0x8217C378, kClass233Table,
                        {.version = 1, .base = AddressOf(guest::script::routine::ScriptNodeLoadSizedBase),
                         .steps = {{{kMode, Sized::kTrace}, {kFirst, Sized::kMember}, {kSecond, Sized::kDirect}}}});

namespace {

// Version 1 over the version-1 base level.
u32 TwoRefElementLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  return LoadUnaryChunk(g, object, stream, heap, 1, AddressOf(guest::render::routine::LoadVersion1Chunk),
                        {{kMode, UnaryRead::kWord}, {kFirst, UnaryRead::kChild}, {kSecond, UnaryRead::kObject}});
}

// The second reference, then the first, released; the root table; freed on
// bit 0 of the flags. The class's own table is not stored first: the three
// classes share this routine.
constexpr ReleaseSteps kTwoRefElementMembers{{{Release::kReset, kSecond}, {Release::kReset, kFirst}}};

}  // namespace

GUEST_FUNCTION(0x8217C400, TwoRefElementLoad);
GUEST_FUNCTION(0x8217C6F8, DeleteReleasing<kTwoRefElementMembers>);  // the deleting destructor

// Class233's debug texts are left empty by the title.
GUEST_INERT_TEXT(0x821A5A48);  // Class233::GetDebugText
GUEST_INERT_TEXT(0x821A5A98);  // Class233::SetDebugText

}  // namespace corvale::guest::script::elements

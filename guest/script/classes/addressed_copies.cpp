// Class281's assignment and the copy virtuals of Class281, Class102 and
// Class164, whose casts or assignments have no guest address of their own.
#include "guest/script/classes/routines.h"
#include "guest/script/classes/unaddressed_class_routines.h"

#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {

namespace {

using guest::classes::CopyByte;
using guest::classes::CopyCall;
using guest::classes::CopyStep;
using guest::classes::CopyWord;
using guest::classes::CopyWords;

constexpr u32 kOwnedRefAssign = AddressOf(guest::script::routine::OwnedRefAssign);
constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);

constexpr u32 kFlagBits = 3;

// Class281 after its flag bits: both names (+12 and +52, 40 bytes each), the
// list holder +92 (its list and word), the reference pair +120, the
// reference holder +164 (its word, reference and element), the mode word,
// the owned members with the pair array +244 among them, the element
// reference +272, the word +296 and its bytes, the last owned members and
// the byte +320. Owner words, member tables and unwritten bytes stay.
constexpr CopyStep kClass281Members[] = {
    CopyWords(12, 20),
    CopyCall(AddressOf(guest::script::routine::RefRecordDAssign), 92),
    CopyCall(kOwnedRefAssign, 120),
    CopyCall(kElementRefAssign, 140),
    CopyWord(172),
    CopyCall(kOwnedRefAssign, 176),
    CopyCall(kElementRefAssign, 196),
    CopyWord(220),
    CopyCall(kOwnedPtrAssign, 224),
    CopyCall(kOwnedPtrAssign, 228),
    CopyCall(kOwnedPtrAssign, 232),
    CopyCall(kOwnedPtrAssign, 236),
    CopyCall(kOwnedPtrAssign, 240),
    CopyCall(AddressOf(guest::input::routine::PairArrayAssign), 244),
    CopyCall(kOwnedPtrAssign, 248),
    CopyCall(kOwnedPtrAssign, 252),
    CopyCall(kOwnedPtrAssign, 256),
    CopyCall(kOwnedPtrAssign, 260),
    CopyCall(kOwnedPtrAssign, 264),
    CopyCall(kOwnedPtrAssign, 268),
    CopyCall(kElementRefAssign, 272),
    CopyWord(296),
    CopyByte(300),
    CopyByte(301),
    CopyByte(302),
    CopyCall(kOwnedPtrAssign, 304),
    CopyCall(kOwnedPtrAssign, 308),
    CopyCall(kOwnedPtrAssign, 312),
    CopyCall(kOwnedPtrAssign, 316),
    CopyByte(320),
};

}  // namespace

// (destination, source Class281) -> destination: flag bits 0-1 of +8 from
// the source (the other bits stay), then the members in the order above.
u32 Class281Assign(Guest& g, u32 destination, u32 source) {
  g.Write<u32>(destination + 8, (g.Read<u32>(destination + 8) & ~kFlagBits) | (g.Read<u32>(source + 8) & kFlagBits));
  guest::classes::RunCopySteps(g, kClass281Members, destination, source);
  return destination;
}
GUEST_FUNCTION(0x82210550, Class281Assign);

GUEST_COPY_FROM(0x8222B8B8, {.cast = 0x822254D0, .steps = {CopyCall(AddressOf(routine::Class281Assign))}});  // Class281
GUEST_COPY_FROM(0x8222F338, {.steps = {CopyCall(AddressOf(guest::script::routine::Class102Assign))},
                             .host_cast = Class102DynamicCast});  // Class102
// Class164 shares Class227's assignment (one layout).
GUEST_COPY_FROM(0x822245B0, {.steps = {CopyCall(AddressOf(guest::script::nodes::routine::Class227Assign))},
                             .host_cast = Class164DynamicCast});  // Class164

}  // namespace corvale::guest::script::classes

// Creators of the script node, op and element classes: each allocates in
// the heap's arena and constructs the object there, or answers 0 and
// constructs nothing when the arena fails.
#include "guest/script/classes/classes.h"

#include "guest/core/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/nodes/title_data.h"
#include "guest/script/nodes/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/managed/routines.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/classes/title_data.h"

namespace corvale::guest::script::classes {

GUEST_CREATOR(0x821FF0E8, {.size = 68, .constructor = 0x821C0CD8});  // Class735
GUEST_CREATOR(0x821FF830, {.size = 76, .constructor = 0x821C14C0});  // Class46AA2537
GUEST_CREATOR(0x821FF910, {.size = 80, .constructor = 0x821C16B8});  // Class152
GUEST_CREATOR(0x822027C0, {.size = 16, .constructor = AddressOf(guest::script::routine::Class104Construct), .zero_args = 1});  // Class104
GUEST_CREATOR(0x822029D0, {.size = 16, .constructor = 0x821C5B88, .zero_args = 1});  // Class136
GUEST_CREATOR(0x82202C80, {.size = 16, .constructor = 0x821C5DE8, .zero_args = 1});  // Class690
GUEST_CREATOR(0x82202D60, {.size = 16, .constructor = 0x821C5E88, .zero_args = 1});  // Class723
GUEST_CREATOR(0x82203020, {.size = 320, .alignment = 16, .constructor = AddressOf(guest::script::model::routine::TrackedElementBConstruct)});  // ClassC3E82354
GUEST_CREATOR(0x82203428, {.size = 76, .constructor = AddressOf(guest::script::managed::routine::Class356Construct)});  // Class356
GUEST_CREATOR(0x822035B0, {.size = 148, .constructor = AddressOf(guest::script::managed::routine::Class355Construct)});  // Class355
GUEST_CREATOR(0x82203690, {.size = 236, .constructor = AddressOf(guest::script::managed::routine::Class521Construct)});  // Class521
GUEST_CREATOR(0x822037E0, {.size = 18912, .alignment = 16, .constructor = AddressOf(guest::script::routine::Class238Construct)});  // Class238
GUEST_CREATOR(0x82203CC8, {.size = 128, .constructor = 0x821D0E20});  // Class182
GUEST_CREATOR(0x82204028, {.size = 68, .constructor = AddressOf(guest::script::nodes::routine::Class137Construct)});  // Class137
GUEST_CREATOR(0x82204CB8, {.size = 56, .constructor = AddressOf(guest::script::routine::RefHolderConstruct)});  // Class166
GUEST_CREATOR(0x822061A8, {.size = 108, .constructor = 0x821D2368});  // Class534

// The third block of op classes.
GUEST_CREATOR(0x82207288, {.size = 152, .constructor = AddressOf(guest::script::managed::routine::Class715Construct)});  // Class715
GUEST_CREATOR(0x8220A660, {.size = 336, .alignment = 16, .constructor = 0x821D4300, .table = {title::kClassEF7F8415Vtable, "ClassEF7F8415"}});  // ClassEF7F8415
GUEST_CREATOR(0x8220B820, {.size = 352, .alignment = 16, .constructor = 0x821D3658});  // Class9313D8A8
GUEST_CREATOR(0x8220BF98, {.size = 336, .alignment = 16, .constructor = 0x821D4230, .table = {title::kClassE51B89D2Vtable, "ClassE51B89D2"}});  // ClassE51B89D2
GUEST_CREATOR(0x8220E0A8, {.size = 124, .constructor = 0x821D6900, .table = {ops::title::kClass593Vtable, "Class593"}});  // Class593
GUEST_CREATOR(0x8220E180, {.size = 168, .constructor = 0x821D6DB8, .table = {ops::title::kClass594Vtable, "Class594"}});  // Class594
GUEST_CREATOR(0x8220E258, {.size = 140, .constructor = 0x821D7430});  // Class592
GUEST_CREATOR(0x8220E330, {.size = 160, .constructor = 0x821D7920, .table = {ops::title::kClass589Vtable, "Class589"}});  // Class589
GUEST_CREATOR(0x8220E760, {.size = 76, .constructor = 0x821D8E68, .table = {ops::title::kClass195Vtable, "Class195"}});  // Class195
GUEST_CREATOR(0x8220E880, {.size = 88, .constructor = AddressOf(guest::script::model::routine::Class266Construct)});  // Class266
GUEST_CREATOR(0x8220E958, {.size = 228, .constructor = 0x821D9D10, .table = {ops::title::kClass450Vtable, "Class450"}});  // Class450
GUEST_CREATOR(0x8220EAD0, {.size = 164, .constructor = 0x821DAE98, .table = {ops::title::kClass342Vtable, "Class342"}});  // Class342
GUEST_CREATOR(0x8220EC08, {.size = 72, .constructor = 0x821F6750});  // Class263
GUEST_CREATOR(0x8220ECE0, {.size = 80, .constructor = AddressOf(guest::script::oplike::routine::Class328Construct)});  // Class328
GUEST_CREATOR(0x8220EEE8, {.size = 96, .alignment = 16, .constructor = AddressOf(guest::script::oplike::routine::Class393Construct)});  // Class393
GUEST_CREATOR(0x82210C28, {.size = 116, .constructor = AddressOf(guest::script::oplike::routine::Class125Construct)});  // Class125
GUEST_CREATOR(0x822112B0, {.size = 280, .constructor = AddressOf(guest::script::oplike::routine::Class220Construct)});  // Class220
GUEST_CREATOR(0x82211388, {.size = 104, .constructor = AddressOf(guest::script::oplike::routine::Class329Construct)});  // Class329
GUEST_CREATOR(0x82211460, {.size = 64, .constructor = AddressOf(guest::script::oplike::routine::ClassFD70105EConstruct)});  // ClassFD70105E
GUEST_CREATOR(0x82211540, {.size = 80, .constructor = AddressOf(guest::script::oplike::routine::Class193Construct)});  // Class193
GUEST_CREATOR(0x82211618, {.size = 104, .constructor = AddressOf(guest::script::oplike::routine::Class268Construct)});  // Class268
GUEST_CREATOR(0x822117D8, {.size = 100, .constructor = AddressOf(guest::script::oplike::routine::Class335Construct)});  // Class335
GUEST_CREATOR(0x822118B0, {.size = 96, .constructor = AddressOf(guest::script::oplike::routine::Class192Construct)});  // Class192
GUEST_CREATOR(0x82211AA8, {.size = 116, .constructor = AddressOf(guest::script::oplike::routine::Class267Construct)});  // Class267
GUEST_CREATOR(0x82211C70, {.size = 112, .constructor = AddressOf(guest::script::oplike::routine::Class768Construct)});  // Class768
GUEST_CREATOR(0x82211E50, {.size = 148, .constructor = AddressOf(guest::script::oplike::routine::Class507Construct)});  // Class507
GUEST_CREATOR(0x82211F28, {.size = 112, .constructor = 0x821E3090, .table = {oplike::title::kClass332Vtable, "Class332"}});  // Class332
GUEST_CREATOR(0x82212058, {.size = 76, .constructor = AddressOf(guest::script::routine::Class270Construct)});  // Class270
GUEST_CREATOR(0x82212130, {.size = 168, .constructor = AddressOf(guest::script::oplike::routine::Class472Construct)});  // Class472
GUEST_CREATOR(0x82212260, {.size = 256, .alignment = 16, .constructor = 0x821F6308});  // ClassB85311E8
GUEST_CREATOR(0x82212340, {.size = 176, .constructor = AddressOf(guest::script::oplike::routine::Class0B06E774Construct)});  // Class0B06E774
GUEST_CREATOR(0x822125B0, {.size = 172, .constructor = AddressOf(guest::script::oplike::routine::Class283Construct)});  // Class283
GUEST_CREATOR(0x82212770, {.size = 64, .constructor = AddressOf(guest::script::oplike::routine::ClassA5802ED7Construct)});  // ClassA5802ED7
GUEST_CREATOR(0x82212850, {.size = 84, .constructor = AddressOf(guest::script::oplike::routine::Class285Construct)});  // Class285
GUEST_CREATOR(0x82212928, {.size = 64, .constructor = 0x821E55C0, .table = {oplike::title::kClass205Vtable, "Class205"}});  // Class205
GUEST_CREATOR(0x82212A00, {.size = 140, .constructor = AddressOf(guest::script::oplike::routine::Class308Construct)});  // Class308
GUEST_CREATOR(0x82212AD8, {.size = 352, .constructor = AddressOf(guest::script::oplike::routine::Class224Construct)});  // Class224
GUEST_CREATOR(0x82212BB0, {.size = 176, .constructor = 0x821E8498});  // Class448
GUEST_CREATOR(0x82212C88, {.size = 100, .constructor = AddressOf(guest::script::oplike::routine::Class796Construct)});  // Class796
GUEST_CREATOR(0x82212F38, {.size = 80, .constructor = AddressOf(guest::script::oplike::routine::Class714Construct)});  // Class714
GUEST_CREATOR(0x82213010, {.size = 112, .constructor = 0x821EAC68});  // Class529

// The fourth block of node and op classes.
GUEST_CREATOR(0x822131C0, {.size = 28, .constructor = AddressOf(guest::script::oplike::routine::Class113Construct)});  // Class113
GUEST_CREATOR(0x82213428, {.size = 204, .constructor = 0x821ED418});  // Class413
GUEST_CREATOR(0x822137F8, {.size = 76, .constructor = 0x821EE160});  // Class586
GUEST_CREATOR(0x82213918, {.size = 60, .constructor = 0x821EEFE8});  // Class167
GUEST_CREATOR(0x82214368, {.size = 128, .constructor = 0x821F0688});  // Class353
GUEST_CREATOR(0x82214440, {.size = 136, .constructor = 0x821F11C0});  // ClassC9895DEF
GUEST_CREATOR(0x82214960, {.size = 164, .constructor = 0x821F2A98});  // Class138
GUEST_CREATOR(0x821EF718, {.size = 32, .constructor = 0x821B2408});  // Class201
GUEST_CREATOR(0x821F3BB0, {.size = 40, .constructor = 0x821B7A48});  // Class771
GUEST_CREATOR(0x82214FE0, {.size = 192, .alignment = 16, .constructor = 0x821F5DE8});  // Class470
GUEST_CREATOR(0x82215718, {.size = 76, .constructor = AddressOf(guest::script::nodes::routine::Class212Construct)});  // Class212
GUEST_CREATOR(0x822159A8, {.size = 296, .constructor = 0x821F7940});  // Class240
GUEST_CREATOR(0x82215A80, {.size = 272, .constructor = 0x821F8B50});  // Class229
GUEST_CREATOR(0x82215C98, {.size = 76, .constructor = AddressOf(guest::script::nodes::routine::Class274Construct)});  // Class274
GUEST_CREATOR(0x82216068, {.size = 92, .constructor = AddressOf(guest::script::nodes::routine::Class590Construct)});  // Class590
GUEST_CREATOR(0x82216358, {.size = 80, .constructor = AddressOf(guest::script::nodes::routine::Class271Construct)});  // Class271
GUEST_CREATOR(0x82216430, {.size = 80, .constructor = AddressOf(guest::script::nodes::routine::Class519Construct)});  // Class519
GUEST_CREATOR(0x82216588, {.size = 68, .constructor = AddressOf(guest::script::nodes::routine::Class164Construct)});  // Class164
GUEST_CREATOR(0x82216280, {.size = 80, .constructor = AddressOf(guest::script::nodes::routine::Class228Construct)});  // Class228
GUEST_CREATOR(0x82216660, {.size = 68, .constructor = AddressOf(guest::script::nodes::routine::Class227Construct)});  // Class227
GUEST_CREATOR(0x82216810, {.size = 76, .constructor = AddressOf(guest::script::nodes::routine::Class272Construct)});  // Class272
GUEST_CREATOR(0x82216738, {.size = 172, .constructor = AddressOf(guest::script::nodes::routine::Class364Construct)});  // Class364
GUEST_CREATOR(0x82216960, {.size = 76, .constructor = AddressOf(guest::script::nodes::routine::Class210Construct)});  // Class210
GUEST_CREATOR(0x82217180, {.size = 80, .constructor = 0x821FC8F0});  // Class456
GUEST_CREATOR(0x8221B6A0, {.size = 104, .constructor = AddressOf(guest::script::routine::Class399Construct)});  // Class399
GUEST_CREATOR(0x8221B800, {.size = 108, .constructor = AddressOf(guest::script::routine::Class99Construct)});  // Class99
GUEST_CREATOR(0x8221C568, {.size = 352, .alignment = 16, .constructor = AddressOf(guest::script::routine::Class155Construct)});  // Class155
GUEST_CREATOR(0x8221D558, {.size = 120, .constructor = 0x82207108});  // Class712
GUEST_CREATOR(0x8221D638, {.size = 128, .constructor = 0x82206FB0});  // Class718
GUEST_CREATOR(0x8221F678, {.size = 336, .alignment = 16, .constructor = 0x8220A598});  // Class4FDAC398
GUEST_CREATOR(0x82222198, {.size = 324, .constructor = 0x8220EFC0});  // Class281
GUEST_CREATOR(0x82225FC0, {.size = 216, .constructor = AddressOf(guest::script::routine::Class102Construct)});  // Class102
GUEST_CREATOR(0x82226140, {.size = 944, .alignment = 16, .constructor = AddressOf(guest::script::routine::Class101Construct), .zero_args = 1});  // Class101
GUEST_CREATOR(0x8221A9F8, {.size = 16, .constructor = 0x82202AB0, .zero_args = 1});  // Class222
GUEST_CREATOR(0x8221AB78, {.size = 16, .constructor = 0x82202B98, .zero_args = 1});  // Class462
GUEST_CREATOR(0x82225780, {.size = 16, .constructor = AddressOf(guest::script::classes::routine::Class183Construct), .zero_args = 1});  // Class183
GUEST_CREATOR(0x822258A8, {.size = 16, .constructor = 0x8221AAD8, .zero_args = 1});  // Class360
GUEST_CREATOR(0x82225AB0, {.size = 16, .constructor = 0x8221ACF8, .zero_args = 1});  // Class522
GUEST_CREATOR(0x82225C30, {.size = 16, .constructor = 0x8221AD98, .zero_args = 1});  // Class716


// Companion records {vtable, owner, flag, 0}: the flag is 1 when the flag
// argument's low byte is set or the element class's flag bit 0 is clear;
// their element-flag virtuals answer that bit.
GUEST_HOLDER_CONSTRUCTOR(0x8221AC58, {.vtable = 0x82016A20, .partner = 0x82206210});  // Class535 (element Class534)
GUEST_HOLDER_CONSTRUCTOR(0x8221ACF8, {.vtable = 0x82016A68, .partner = 0x822036F8});  // Class522 (element Class521)
GUEST_HOLDER_CONSTRUCTOR(0x8221AAD8, {.vtable = 0x820169C8, .partner = 0x82203618});  // Class360 (element Class355)
GUEST_TYPE_FLAG(0x8221AB50, 0x82203618);  // Class360: Class355's bit 0
GUEST_TYPE_FLAG(0x8221ACD0, 0x82206210);  // Class535: Class534's bit 0
GUEST_TYPE_FLAG(0x8221AD70, 0x822036F8);  // Class522: Class521's bit 0
GUEST_HOLDER_CONSTRUCTOR(0x8221A958, {.vtable = 0x82016970, .partner = AddressOf(guest::script::routine::Class182GetType)});  // Class183 (element Class182)
GUEST_HOLDER_CONSTRUCTOR(0x8221AD98, {.vtable = 0x82016AB0, .partner = 0x822072F0});  // Class716 (element Class715)
GUEST_HOLDER_CONSTRUCTOR(0x822256E0, {.vtable = 0x82017040, .partner = AddressOf(guest::script::routine::Class155GetType)});  // Class156
GUEST_TYPE_FLAG(0x82225758, AddressOf(guest::script::routine::Class155GetType));  // Class156: Class155's bit 0
GUEST_TYPE_FLAG(0x82225C08, AddressOf(guest::script::classes::routine::Class712GetType));  // Class713: Class712's bit 0
GUEST_CREATOR(0x822259D0, {.size = 16, .constructor = 0x8221AC58, .zero_args = 1});  // Class535
// Companion copies: the flag byte and the value word, never the owner. The
// casts have no guest address of their own.
constexpr guest::classes::CopyRow kClass222Copy{
    .steps = {guest::classes::CopyByte(8), guest::classes::CopyWord(12)}, .host_cast = guest::classes::DynamicCast<0x8221AA60>};
constexpr guest::classes::CopyRow kClass462Copy{.cast = 0x82224F80,
                                                .steps = {guest::classes::CopyByte(8), guest::classes::CopyWord(12)}};
GUEST_FUNCTION(0x82225860, guest::classes::CopyFrom<kClass222Copy>);
GUEST_FUNCTION(0x82225988, guest::classes::CopyFrom<kClass462Copy>);

// A slot that returns at once, every register as it came.
void EmptyFunctionB(Guest&) {}
GUEST_FUNCTION(0x8221C3EC, EmptyFunctionB);
GUEST_CREATOR(0x8221A830, {.size = 16, .constructor = 0x822028A0, .zero_args = 1});  // Class117

// Creators that build their object themselves: allocate in the heap's
// arena, run the base constructor when there is one, then store the members
// in the listed order; a failed allocation stores nothing.
using namespace guest::classes::stores;

constexpr u32 kFloatZero = guest::core::title::kFloatZero;
constexpr u32 kRefSlotVtable = guest::script::title::kRefSlotVtable;
constexpr u32 kElementRefVtable = guest::script::title::kElementRefVtable;
constexpr u32 kRefHolderConstruct = AddressOf(guest::script::routine::RefHolderConstruct);

// Class341: an element reference at +8 that holds no element and is owned by
// the node.
GUEST_INLINE_CREATOR(0x821FC488, {.size = 32, .stores = {Owner(4), Word(0, 0x8200F620), Self(12), Word(8, kElementRefVtable), Byte(16, 0),
                                                    Byte(17, 0), Word(20, 0), Word(24, 0), Tagged(28)}});
GUEST_INLINE_CREATOR(0x821E3E08, {.size = 24, .stores = {Owner(4), Word(8, 0), Word(12, 0), Word(16, 0), Word(0, 0x8200F3D0),
                                                    Byte(20, 0xFF)}});  // Class48F2775F
// Class187: the float constant is copied three times as raw bits.
GUEST_INLINE_CREATOR(0x821DC108, {.size = 96, .alignment = 16,
                            .stores = {Word(0, 0x8200BEA8), Owner(4), Byte(8, 0), Half(44), Half(46), Word(48, 0), Byte(52, 0),
                                       Byte(53, 0), Half(56), TitleWord(64, kFloatZero), TitleWord(68, kFloatZero),
                                       TitleWord(72, kFloatZero), Word(80, 0), Byte(84, 0), Byte(85, 0), Byte(86, 0), Half(88)}});
GUEST_INLINE_CREATOR(0x822032C8, {.size = 320, .alignment = 16, .base_constructor = AddressOf(guest::script::elements::routine::TrackedElementConstruct),
                            .stores = {Word(304, 0), Word(0, 0x82011520)}});  // Class8CCAB06D
GUEST_INLINE_CREATOR(0x82203B70, {.size = 48, .stores = {Owner(4), Word(8, 0), Word(12, 0), Word(16, 4), Word(20, 0), Word(24, 0), Tagged(28),
                                                    Word(32, 0), Word(36, 0), Tagged(40), Word(0, 0x820104A8)}});  // Class209
GUEST_INLINE_CREATOR(0x82203F00, {.size = 44, .stores = {Owner(4), Tagged(8), Byte(12, 1), Byte(13, 0), Byte(14, 0), Word(16, 0),
                                                    Word(0, kRefSlotVtable), Word(20, kElementRefVtable), Self(24), Byte(28, 0),
                                                    Byte(29, 0), Word(32, 0), Word(36, 0), Tagged(40)}});  // Class301
GUEST_INLINE_CREATOR(0x822056E8, {.size = 20, .stores = {Owner(4), Tagged(8), Word(12, 7), Word(16, 0), Word(0, guest::script::title::kOwnedRefKindVtable)}});  // Class333
GUEST_INLINE_CREATOR(0x822058B8, {.size = 28, .stores = {Owner(4), Tagged(8), Word(0, 0x82010910), Byte(12, 0), Byte(13, 0), Word(16, 0),
                                                    Word(20, 0), Tagged(24)}});  // Class533
// Class524: its mode, a word that starts at -1, a handle and an OwnedRef
// of Class366 keyed to itself.
GUEST_INLINE_CREATOR(0x821ED1E8, {.size = 44, .stores = {Owner(4), Word(8, 0), Word(12, 0), Word(16, 0xFFFFFFFF), Word(20, 0),
                                                    Word(24, guest::script::title::kClass366Vtable), Self(28), Tagged(32, 24), Word(36, 7), Word(40, 0),
                                                    Word(0, 0x8200E6E0)}});  // Class524
GUEST_INLINE_CREATOR(0x82206310, {.size = 20, .stores = {Owner(4), Tagged(8), Word(12, 1), Word(16, 0), Word(0, 0x82010AF8)}});  // Class303
GUEST_INLINE_CREATOR(0x82206408, {.size = 20, .stores = {Owner(4), Tagged(8), Word(12, 1), Word(16, 0), Word(0, 0x82010B48)}});  // Class302
// Small typed classes: the table and owner, then their fields.
GUEST_INLINE_CREATOR(0x8219A088, {.size = 24, .stores = {Table(0), Owner(4), Word(8, 0), Word(12, 0), Word(16, 0),
                                                    Word(20, 0)},
                            .table = {title::kClassAC34E4D9Vtable, "ClassAC34E4D9"}});  // ClassAC34E4D9
// Class161: an empty name at +12 (its length +48 and key +50), +52, and the
// u16 +56 one.
GUEST_INLINE_CREATOR(0x8219D230, {.size = 60, .stores = {Table(0), Owner(4), Word(8, 0), Byte(12, 0), Half(48), Half(50),
                                                    Word(52, 0), Half(56, 1)},
                            .table = {title::kClass161Vtable, "Class161"}});  // Class161
// Class425: the owner, its table, then its child slot tagged with itself.
GUEST_INLINE_CREATOR(0x8219FCC0, {.size = 12, .stores = {Owner(4), Table(0), Tagged(8)},
                            .table = {title::kClass425Vtable, "Class425"}});  // Class425
// Class261: the owner, its table, then its fields (two words -1 at +36 and
// +40, the byte 1 at +49); +18, +19 and +53 are left as allocated.
GUEST_INLINE_CREATOR(0x821D95A0, {.size = 56, .stores = {Owner(4), Table(0), Word(8, 0), Word(12, 0), Byte(16, 0), Byte(17, 0),
                                                    Word(20, 0), Word(24, 0), Word(28, 0), Word(32, 0), Word(36, 0xFFFFFFFF),
                                                    Word(40, 0xFFFFFFFF), Word(44, 0), Byte(48, 0), Byte(49, 1), Byte(50, 0),
                                                    Byte(51, 0), Byte(52, 0), Half(54)},
                            .table = {title::kClass261Vtable, "Class261"}});  // Class261
// The value classes over one counted array at +8, empty.
GUEST_INLINE_CREATOR(0x82205C78, {.size = 12, .stores = {Owner(4), Word(8, 0), Word(0, 0x82010960)}});  // Class578
GUEST_INLINE_CREATOR(0x82205DC8, {.size = 12, .stores = {Owner(4), Word(8, 0), Word(0, 0x820109D0)}});  // Class579
GUEST_INLINE_CREATOR(0x82205EB8, {.size = 12, .stores = {Owner(4), Word(8, 0), Word(0, 0x82010A38)}});  // Class580
// Class518: an element reference at +8 bound to the object itself, then a
// handle record (its word 7, no handle).
GUEST_INLINE_CREATOR(0x821F5C80, {.size = 40, .stores = {Owner(4), Self(12), Word(8, kElementRefVtable), Byte(16, 0), Byte(17, 0), Word(20, 0),
                                                    Word(24, 0), Tagged(28), Word(0, 0x8200F344), Word(32, 7), Word(36, 0)}});

// The small node classes of the third block: the owner and their table, then
// their members, each member owned by the node and holding nothing (its
// element word tagged with its own address, or the node's).
#define ELEMENT_REF_AT(h) \
  Word(h, kElementRefVtable), Self(h + 4), Byte(h + 8, 0), Byte(h + 9, 0), Word(h + 12, 0), Word(h + 16, 0), Tagged(h + 20)
#define TYPED_REF_AT(h, vtable, word) Word(h, vtable), Self(h + 4), Tagged(h + 8, h), Word(h + 12, word), Word(h + 16, 0)
#define SLOT_RECORD_AT(h)                                                                                                  \
  Word(h, guest::script::title::kRefRecordCVtable), Self(h + 4), Tagged(h + 8, h), Word(h + 12, 1), Byte(h + 16, 1),      \
      Byte(h + 17, 0), Word(h + 20, 0), Word(h + 24, 0), Byte(h + 28, 1), Byte(h + 29, 0), Word(h + 32, 0)
constexpr u32 kClass538RefVtable = guest::script::title::kClass538RefVtable;
GUEST_INLINE_CREATOR(0x821FC5A8, {.size = 32, .stores = {Owner(4), Word(0, 0x8200F690),
                                                    TYPED_REF_AT(8, guest::script::oplike::title::kClass645RecordVtable, 7),
                                                    Tagged(28)}});  // Class41796
GUEST_INLINE_CREATOR(0x821FC700, {.size = 40, .stores = {Owner(4), Word(0, 0x8200F718), Word(8, 0), Tagged(12), ELEMENT_REF_AT(16)}});  // Class436
GUEST_INLINE_CREATOR(0x821FCF70, {.size = 36, .stores = {Owner(4), Word(0, 0x8200F8D8), Tagged(8), ELEMENT_REF_AT(12)}});  // Class307
GUEST_INLINE_CREATOR(0x821FD088, {.size = 40, .stores = {Owner(4), Word(0, 0x8200F948), Tagged(8), ELEMENT_REF_AT(12), Byte(36, 0)}});  // Class320
GUEST_INLINE_CREATOR(0x821FE2C8, {.size = 36, .stores = {Owner(4), Word(0, 0x8200FA70), TYPED_REF_AT(8, kClass538RefVtable, 1), Tagged(28),
                                                    Tagged(32)}});  // Class536
GUEST_INLINE_CREATOR(0x821FE490, {.size = 36, .stores = {Owner(4), Word(0, 0x8200FAE0), TYPED_REF_AT(8, kClass538RefVtable, 1), Word(28, 2),
                                                    Tagged(32)}});  // Class584
GUEST_INLINE_CREATOR(0x821FE6B8, {.size = 44, .stores = {Owner(4), Word(0, 0x8200FB70), SLOT_RECORD_AT(8)}});  // Class144
GUEST_INLINE_CREATOR(0x821FE7E0, {.size = 44, .stores = {Owner(4), Word(0, 0x8200FBF0), SLOT_RECORD_AT(8)}});  // Class147
GUEST_INLINE_CREATOR(0x821FE908, {.size = 48, .stores = {Owner(4), Word(0, 0x8200FC70), SLOT_RECORD_AT(8), Byte(44, 0)}});  // Class22AFBA7E
GUEST_INLINE_CREATOR(0x821FEA38, {.size = 52, .stores = {Owner(4), Word(0, 0x8200FCE8), SLOT_RECORD_AT(8), Word(44, 1), Tagged(48)}});  // Class497
GUEST_INLINE_CREATOR(0x821FEC20, {.size = 44, .stores = {Owner(4), Word(0, 0x8200FD60), SLOT_RECORD_AT(8)}});  // Class50C2D799
GUEST_INLINE_CREATOR(0x821FED50, {.size = 44, .stores = {Owner(4), Word(0, 0x8200FDE0), SLOT_RECORD_AT(8)}});  // Class149
GUEST_INLINE_CREATOR(0x821FEE78, {.size = 48, .stores = {Owner(4), Word(0, 0x8200FE60), SLOT_RECORD_AT(8), Word(44, 0)}});  // Class145
GUEST_INLINE_CREATOR(0x821FF1C0, {.size = 48, .stores = {Owner(4), Word(0, 0x8200FF40), SLOT_RECORD_AT(8), Word(44, 2)}});  // ClassE180F55C
GUEST_INLINE_CREATOR(0x821FF2F8, {.size = 48, .stores = {Owner(4), Word(0, 0x8200FFB0), SLOT_RECORD_AT(8), Word(44, 0)}});  // Class146
GUEST_INLINE_CREATOR(0x821FF550, {.size = 52, .stores = {Owner(4), Word(0, 0x82010020), SLOT_RECORD_AT(8), Word(44, 6), Tagged(48)}});  // Class151
GUEST_INLINE_CREATOR(0x821FF9E8, {.size = 44, .stores = {Owner(4), Word(0, 0x82010178), SLOT_RECORD_AT(8)}});  // Class148
#undef ELEMENT_REF_AT
#undef TYPED_REF_AT
#undef SLOT_RECORD_AT

// The fourth block of node and op classes. The element-holder head (+8 or
// +12): a parameter record (vtable, this, tagged self, bytes 1/0/0, 0), then
// an element reference (vtable, this + head, two bytes, two words, tagged
// head).
#define REF_PARAM_AT(h)                                                                                          \
  Word(h, kRefSlotVtable), Self(h + 4), Tagged(h + 8, h), Byte(h + 12, 1), Byte(h + 13, 0), Byte(h + 14, 0),    \
      Word(h + 16, 0), Word(h + 20, kElementRefVtable), Self(h + 24, h), Byte(h + 28, 0), Byte(h + 29, 0),        \
      Word(h + 32, 0), Word(h + 36, 0), Tagged(h + 40, h)
GUEST_INLINE_CREATOR(0x82213EB8, {.size = 36, .stores = {Word(0, 0x820133D8), Owner(4), Word(8, 0), Word(12, 0x82010AF8), Self(16),
                                                    Tagged(20, 12), Word(24, 1), Word(28, 0), Byte(32, 1), Byte(33, 0)}});  // Class223
GUEST_INLINE_CREATOR(0x82213FD0, {.size = 44, .stores = {Word(0, 0x82013470), Owner(4), Word(8, 0), Word(12, 0x82010B48), Self(16),
                                                    Tagged(20, 12), Word(24, 1), Word(28, 0), Word(32, 0), Word(36, 0),
                                                    Byte(40, 1)}});  // Class251
GUEST_INLINE_CREATOR(0x82214A80, {.size = 36, .stores = {Word(0, 0x82013898), Owner(4), Word(8, 0), Word(12, 0x82011658), Self(16),
                                                    Tagged(20, 12), Word(24, 7), Word(28, 0), Byte(32, 1)}});  // Class550
GUEST_INLINE_CREATOR(0x822153F0, {.size = 56, .stores = {Word(0, guest::script::title::kClass216Vtable), Owner(4), REF_PARAM_AT(8), Word(52, 6)}});  // Class216
GUEST_INLINE_CREATOR(0x82215538, {.size = 72, .stores = {Owner(4), Word(0, guest::script::title::kClass595Vtable), Construct(8, kRefHolderConstruct),
                                                    Byte(64, 0), Word(68, 0)}});  // Class595
GUEST_INLINE_CREATOR(0x82215868, {.size = 56, .stores = {Word(0, guest::script::title::kClass203Vtable), Owner(4), REF_PARAM_AT(8), Word(52, 0)}});  // Class203
GUEST_INLINE_CREATOR(0x82215B58, {.size = 56, .stores = {Word(0, guest::script::nodes::title::kClass213Vtable), Owner(4), REF_PARAM_AT(8), Word(52, 0)}});  // Class213
GUEST_INLINE_CREATOR(0x82215DE8, {.size = 56, .stores = {Word(0, 0x82013FB8), Owner(4), REF_PARAM_AT(8), Word(52, 0)}});  // Class211
GUEST_INLINE_CREATOR(0x82215F28, {.size = 52, .stores = {Table(0), Owner(4), REF_PARAM_AT(8)},
                            .table = {title::kClass344Vtable, "Class344"}});  // Class344
// Class311: a word 8 at +8, then Class213's block moved to +12.
GUEST_INLINE_CREATOR(0x82216AB0, {.size = 56, .stores = {Table(0), Owner(4), Word(8, 8), REF_PARAM_AT(12)},
                            .table = {title::kClass311Vtable, "Class311"}});  // Class311
GUEST_INLINE_CREATOR(0x82217FD0, {.size = 56, .stores = {Table(0), Owner(4), REF_PARAM_AT(8), Word(52, 0)},
                            .table = {title::kClass219Vtable, "Class219"}});  // Class219
GUEST_INLINE_CREATOR(0x82216140, {.size = 52, .stores = {Word(0, 0x82014138), Owner(4), REF_PARAM_AT(8)}});  // Class415
GUEST_INLINE_CREATOR(0x822175B0, {.size = 60, .stores = {Word(0, guest::script::title::kClass709Vtable), Owner(4), Word(8, 0), REF_PARAM_AT(12), Word(56, 0)}});  // Class709
GUEST_INLINE_CREATOR(0x822176F8, {.size = 36, .stores = {Word(0, guest::script::title::kClass520Vtable), Owner(4), Word(8, 0), Word(12, 0), Word(16, guest::script::title::kOwnedRefKindVtable), Self(20),
                                                    Tagged(24, 16), Word(28, 7), Word(32, 0)}});  // Class520
GUEST_INLINE_CREATOR(0x82218110, {.size = 52, .stores = {Word(0, guest::script::title::kRefParamNodeVtable), Owner(4), REF_PARAM_AT(8)}});  // ClassB54B170E
GUEST_INLINE_CREATOR(0x8221AEC8, {.size = 16, .stores = {Word(0, 0x82014D90), Owner(4), Word(8, 0), Word(12, 0)}});  // Class175
GUEST_INLINE_CREATOR(0x82226220, {.size = 16, .stores = {Table(0), Owner(4), Word(8, 0), Word(12, 0)},
                            .table = {title::kClass493Vtable, "Class493"}});  // Class493
// Class7F6D0448 over ClassEF7F8415 (its constructor is the 352-byte tracked
// element classes' base constructor, TrackedElementBase's): its table, then +336.
GUEST_INLINE_CREATOR(0x8221F988, {.size = 352, .alignment = 16, .base_constructor = 0x821D4300,
                            .stores = {Table(0), Word(336, 0)},
                            .table = {title::kClass7F6D0448Vtable, "Class7F6D0448"}});  // Class7F6D0448
GUEST_INLINE_CREATOR(0x8221AFB0, {.size = 36, .stores = {Word(0, guest::script::title::kTextSlotVtable), Owner(4), Word(8, 0), Word(12, 0), Word(16, 0), Word(20, 0),
                                                    Word(24, 0), Word(28, 0), Word(32, 0)}});  // Class135
GUEST_INLINE_CREATOR(0x8221B150, {.size = 24, .stores = {Word(0, 0x82015320), Owner(4), Word(8, 0), Word(12, 0), Word(16, 0),
                                                    Word(20, 0)}});  // ClassD023D958
GUEST_INLINE_CREATOR(0x8221B248, {.size = 24, .stores = {Word(0, 0x82015370), Owner(4), Word(8, 0), Word(12, 0), Word(16, 0),
                                                    Word(20, 0)}});  // Class33D8C4B1
GUEST_INLINE_CREATOR(0x82221CD8, {.size = 40, .stores = {Word(0, 0x82015610), Owner(4), Word(8, 0), Word(12, 3), Word(16, 0), Word(20, 0),
                                                    Tagged(24), Tagged(28), Tagged(32), Tagged(36)}});  // Class780
// The third block's inline creators.
GUEST_INLINE_CREATOR(0x82206D90, {.size = 40, .base_constructor = AddressOf(guest::core::routine::ListenerRecordConstruct),
                            .stores = {Word(0, 0x82010CE0), Word(36, 0)}});  // Class515
GUEST_INLINE_CREATOR(0x82209118, {.size = 36, .stores = {Word(0, 0x82011150), Owner(4), Word(8, 0x82010910), Self(12), Tagged(16, 8),
                                                    Byte(20, 0), Byte(21, 0), Word(24, 0), Word(28, 0), Tagged(32, 8)}});  // Class379
GUEST_INLINE_CREATOR(0x8220D048, {.size = 20, .stores = {Word(0, 0x82011658), Owner(4), Tagged(8), Word(12, 7), Word(16, 0)}});  // Class549
GUEST_INLINE_CREATOR(0x8220EDB8, {.size = 20, .stores = {Word(0, 0x82013938), Owner(4), Word(8, 0), Word(12, 0), Word(16, 1)}});  // Class186
GUEST_INLINE_CREATOR(0x82210758, {.size = 56, .stores = {Word(0, guest::script::oplike::title::kClass128Vtable), Owner(4), Word(8, 0), REF_PARAM_AT(12)}});  // Class128
GUEST_INLINE_CREATOR(0x822108E8, {.size = 104, .base_constructor = AddressOf(guest::script::oplike::routine::Class343Construct), .stores = {Word(100, 0), Word(0, guest::script::oplike::title::kClass345Vtable)}});  // Class345
GUEST_INLINE_CREATOR(0x82210D00, {.size = 64, .stores = {Word(0, guest::script::oplike::title::kClass310Vtable), Owner(4), Word(8, 0), Word(12, 0), Word(16, 0), Word(20, guest::script::oplike::title::kClass422Vtable),
                                                    Self(24), Tagged(28, 20), Word(32, 7), Word(36, 0), Tagged(40), Word(44, 0), Self(48),
                                                    Word(52, 0), Word(56, 0xFFFFFFFF), Tagged(60)}});  // Class310
GUEST_INLINE_CREATOR(0x82211068, {.size = 108, .base_constructor = AddressOf(guest::script::oplike::routine::Class343Construct),
                            .stores = {Word(0, guest::script::oplike::title::kClass346Vtable), Word(100, 0), Self(104)}});  // Class346

// Class218 leaves +44 unwritten.
GUEST_INLINE_CREATOR(0x82226408, {.size = 56, .stores = {Word(0, 0x82016C64), Owner(4), Word(8, 0), Word(12, 0), Word(16, 4), Word(20, 0),
                                                    Word(24, 0), Tagged(28), Word(32, 0), Word(36, 0), Tagged(40), Word(48, 0),
                                                    Word(52, 0)}});  // Class218

// Class455 builds its reference holder at +8 for itself; Class527 its member
// record at +8 (both owned words empty). Class417 and Class363 run their
// constructors; Class363's takes a kept-manager byte, 0 for an object the
// loaders create.
GUEST_INLINE_CREATOR(0x82215630, {.size = 64, .stores = {Word(0, guest::script::title::kClass455Vtable), Owner(4), Construct(8, kRefHolderConstruct)}});  // Class455
GUEST_INLINE_CREATOR(0x822178E0, {.size = 36, .stores = {Word(0, guest::script::title::kClass527Vtable), Owner(4), Word(8, 0x82010910), Self(12),
                                                    Tagged(16, 8), Byte(20, 0), Byte(21, 0), Word(24, 0), Word(28, 0), Tagged(32, 8)}});  // Class527
GUEST_CREATOR(0x82217808, {.size = 104, .constructor = 0x821FDB80});  // Class417
GUEST_CREATOR(0x8221B5C0, {.size = 260, .constructor = AddressOf(guest::script::routine::Class363Construct), .zero_args = 1});  // Class363

}  // namespace corvale::guest::script::classes

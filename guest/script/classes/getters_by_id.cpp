// Getters of classes that the object model's rows name as parents or element
// classes. Most have no known cache word: they register by id on every call
// (the registry answers the record already registered), with their texts
// where they are known and the texts' and creators' data where they are not
// (registration_data.h); those whose cache words are known cache there.
#include "guest/script/classes/classes.h"
#include "guest/script/classes/registration_data.h"
#include "guest/script/classes/routines.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/model/title_data.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {

namespace {

// The companion form registered by id: CoreAux's child standing for an
// element class, flags 0x10 when bit 0 of the element class's flags is set,
// with its name text and no second text.
template <u32 Element, u32 Id, u32 Creator, u32 Name>
u32 CompanionTypeById(Guest& g) {
  // The element class's getter runs inside the guest on every call, so the element class is
  // registered before its companion. The order matters because the companion's flags come from the
  // element's type record. Nothing is kept between calls on this side.
  const u32 element = g.CallAt<u32>(Element);
  // A zero result from the element getter counts as unflagged; the test comes first so that the
  // flags are never read from an address near zero. Otherwise bit 0 alone decides: a flags word of
  // 5 gives 5 & 1 = 1 and the companion gets 0x10, while 4 gives 0. The constant is named from the
  // global scope because a bare classes:: would resolve here to the enclosing script::classes
  // namespace.
  const bool flagged = element != 0 && (g.Read<u32>(element + ::corvale::guest::classes::kTypeFlagsOffset) & 1) != 0;
  // The parent goes in as the address of CoreAux's getter, not as a type record, just as the rows
  // below give it. No text follows Name, which is why the template has no parameter for a sort
  // text.
  return ::corvale::guest::classes::RegisterById(g, AddressOf(guest::core::routine::CoreAuxGetType), Id, Creator, 0, 0,
                                                 flagged ? 0x10u : 0u, Name);
}

}  // namespace

// Services of the element record helpers: the element classes of the
// companion classes, children of SharedBase with their own flags.
// ClassA28D1B71's creator is built (ClassA28D1B71Create, with the small
// value classes' copies) but has no guest address, so its row registers the
// creator's datum.
GUEST_TYPE_GETTER_BY_ID(0x82199820, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 284,
                                     .creator = title::kClass284Creator, .word_a = title::kClass284TypeWordA,
                                     .word_b = title::kClass284TypeWordB, .flags = 5, .name = title::kClass284Name,
                                     .sort = title::kClass284Sort});  // Class284
// Flags 5 has bits 0 and 2 set and stands in place of the parent's flags, which a row takes when
// it leaves .flags out. The rows in this file that name SharedBase as parent also give word_a and
// word_b, so a new child of SharedBase should be checked for both.
GUEST_TYPE_GETTER_BY_ID(0x82199E28, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 0xA28D1B71,
                                     .creator = title::kClassA28D1B71Creator, .word_a = title::kClassA28D1B71TypeWordA,
                                     .word_b = title::kClassA28D1B71TypeWordB, .flags = 5, .name = title::kClassA28D1B71Name,
                                     .sort = title::kClassA28D1B71Sort});  // ClassA28D1B71
// Here the creator is a plain guest address, 0x8219A900, which lies 0x68 bytes below the getter at
// 0x8219A968. Where a creator is given as a number in this file it sits a short way below its
// getter, which helps to catch a mistyped digit.
GUEST_TYPE_GETTER_BY_ID(0x8219A968, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 0x1DD1E51D,
                                     .creator = 0x8219A900, .word_a = title::kClass1DD1E51DTypeWordA,
                                     .word_b = title::kClass1DD1E51DTypeWordB, .flags = 5, .name = title::kClass1DD1E51DName,
                                     .sort = title::kClass1DD1E51DSort});  // Class1DD1E51D

// Class103 takes the flags of SharedBase.
GUEST_TYPE_GETTER_BY_ID(0x821A3D60, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 103,
                                     .creator = 0x821A3CF8, .word_a = title::kClass103TypeWordA,
                                     .word_b = title::kClass103TypeWordB, .name = title::kClass103Name,
                                     .sort = title::kClass103Sort});  // Class103

// Services of the multiple-inheritance script classes.
GUEST_TYPE_GETTER_BY_ID(0x821C7320, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 217,
                                     .creator = title::kClass217Creator, .name = title::kClass217Name,
                                     .sort = title::kClass217Sort});  // Class217

// The getters below register under the parent their casts name, with the
// parent's flags.

// Services of the element record helpers and small typed classes: getters
// reached by casts.
GUEST_TYPE_GETTER_BY_ID(0x821CFFC0, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 494,
                                     .creator = title::kClass494Creator, .name = title::kClass494Name,
                                     .sort = title::kClass494Sort});  // Class494
// No flags are given, so the class registers with those of ScriptUnaryNodeB. The creator
// 0x821D20B8 lies 0xA8 bytes below the getter; the gap varies from class to class and can't be
// used to work out one address from the other.
GUEST_TYPE_GETTER_BY_ID(0x821D2160, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 537,
                                     .creator = 0x821D20B8, .name = title::kClass537Name, .sort = title::kClass537Sort});  // Class537
// The id is the key of the registration: the registry answers the record already held under it.
// Two rows with the same id would therefore end up sharing whichever record was registered first,
// so 130 here and 131 in the next row must stay distinct.
GUEST_TYPE_GETTER_BY_ID(0x821D2D00, {.parent = AddressOf(guest::objects::routine::Class23GetType), .id = 130,
                                     .creator = 0x821D2C98, .name = title::kClass130Name, .sort = title::kClass130Sort});  // Class130
// The parent is written as a number, but it is the same kind of value that AddressOf yields in the
// other rows: the guest address of the parent's getter. It is not a class id, and putting one
// there would name the wrong thing.
GUEST_TYPE_GETTER_BY_ID(0x821D3328, {.parent = 0x820B4C40, .id = 131, .creator = title::kClass131Creator,
                                     .name = title::kClass131Name, .sort = title::kClass131Sort});  // Class131
// The id is the full 32-bit value that also appears in the class name, written in hex so that the
// two can be compared digit by digit. Small ids such as 494 are written in decimal, and their
// class names follow the decimal form.
GUEST_TYPE_GETTER_BY_ID(0x821D41B8, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 0x23CD4D67,
                                     .creator = title::kClass23CD4D67Creator, .name = title::kClass23CD4D67Name,
                                     .sort = title::kClass23CD4D67Sort});  // Class23CD4D67
// The parent is FamilyF6Base, not the unary node base of the rows around it. The parent also
// supplies the flags here, so a wrong parent would change both the class's place in the hierarchy
// and its flags.
GUEST_TYPE_GETTER_BY_ID(0x821D5168, {.parent = AddressOf(guest::script::routine::FamilyF6BaseGetType), .id = 0xD0E6F5A4,
                                     .creator = title::kClassD0E6F5A4Creator, .name = title::kClassD0E6F5A4Name,
                                     .sort = title::kClassD0E6F5A4Sort});  // ClassD0E6F5A4
// The creator is taken from its routine declaration through AddressOf, so the row follows that
// declaration if the address there changes, and a renamed routine stops the build. A creator given
// as a number has neither protection and must be kept in step by hand.
GUEST_TYPE_GETTER_BY_ID(0x821D5818, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 378,
                                     .creator = AddressOf(guest::script::routine::Class378Create),
                                     .name = title::kClass378Name, .sort = title::kClass378Sort});  // Class378
// The creator comes from the title data, unlike the next row, which has the same parent but gives
// its creator as an address. The source of the creator does not alter what is registered: in both
// cases the row hands over one 32-bit value.
GUEST_TYPE_GETTER_BY_ID(0x821D86F8, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 194,
                                     .creator = title::kClass194Creator, .name = title::kClass194Name,
                                     .sort = title::kClass194Sort});  // Class194
GUEST_TYPE_GETTER_BY_ID(0x821D8B90, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 165,
                                     .creator = 0x821D8AB8, .name = title::kClass165Name, .sort = title::kClass165Sort});  // Class165
// Class261Create is declared in script::classes::routine, while Class378Create above comes from
// script::routine. The two namespaces hold different declarations, so the qualifier has to match
// the header that declares the creator.
GUEST_TYPE_GETTER_BY_ID(0x821D9668, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 261,
                                     .creator = AddressOf(guest::script::classes::routine::Class261Create),
                                     .name = title::kClass261Name, .sort = title::kClass261Sort});  // Class261
// FamilyF10Base is also the parent of Class243 further down. Both rows leave out flags, so a
// change to the flags of that base reaches both classes.
GUEST_TYPE_GETTER_BY_ID(0x821DADA8, {.parent = AddressOf(guest::script::routine::FamilyF10BaseGetType), .id = 241,
                                     .creator = 0x821DACF0, .name = title::kClass241Name, .sort = title::kClass241Sort});  // Class241

// Services of the second script op classes: getters reached by casts.
GUEST_TYPE_GETTER_BY_ID(0x821B7978, {.parent = AddressOf(guest::objects::routine::Class762GetType), .id = 767, .creator = 0x821B78F0,
                                     .name = 0x8200F204, .sort = 0x8200E50C});  // Class767

// The small typed classes; Class278's creator is bound with the node
// classes' creators, the others register their creators' data until theirs
// are.
GUEST_TYPE_GETTER_BY_ID(0x82199920, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 278,
                                     .creator = 0x82199898, .name = title::kClass278Name, .sort = title::kClass278Sort});  // Class278
// This row, the next one and Class05FD0C0A below share FamilyF9Base as parent and take its flags.
// They differ only in getter address, id, creator and texts.
GUEST_TYPE_GETTER_BY_ID(0x8219A4A8, {.parent = AddressOf(guest::script::routine::FamilyF9BaseGetType), .id = 0xAD48A8B4,
                                     .creator = title::kClassAD48A8B4Creator, .name = title::kClassAD48A8B4Name,
                                     .sort = title::kClassAD48A8B4Sort});  // ClassAD48A8B4
GUEST_TYPE_GETTER_BY_ID(0x8219A5A0, {.parent = AddressOf(guest::script::routine::FamilyF9BaseGetType), .id = 0x422CD051,
                                     .creator = title::kClass422CD051Creator, .name = title::kClass422CD051Name,
                                     .sort = title::kClass422CD051Sort});  // Class422CD051

// The unary element classes whose getters are placed without their cache
// words or texts, with their creators.
GUEST_TYPE_GETTER_BY_ID(0x821A0058, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 452,
                                     .creator = 0x8219FFD8, .name = title::kClass452Name, .sort = title::kClass452Sort});  // Class452
// In this run of five unary classes each creator lies exactly 0x80 bytes below its getter:
// 0x821A0240 - 0x821A01C0 = 0x80 here, and the first row's 0x821A0058 - 0x8219FFD8 gives the same.
// A changed address that breaks this spacing deserves a second look.
GUEST_TYPE_GETTER_BY_ID(0x821A0240, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 503,
                                     .creator = 0x821A01C0, .name = title::kClass503Name, .sort = title::kClass503Sort});  // Class503
GUEST_TYPE_GETTER_BY_ID(0x821A0680, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 296,
                                     .creator = 0x821A0600, .name = title::kClass296Name, .sort = title::kClass296Sort});  // Class296
GUEST_TYPE_GETTER_BY_ID(0x821A0770, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 396,
                                     .creator = 0x821A06F0, .name = title::kClass396Name, .sort = title::kClass396Sort});  // Class396
// The getter is some way from the other four unary classes in guest memory, yet the creator still
// keeps the 0x80 spacing: 0x821A2FD0 - 0x821A2F50.
GUEST_TYPE_GETTER_BY_ID(0x821A2FD0, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 248,
                                     .creator = 0x821A2F50, .name = title::kClass248Name, .sort = title::kClass248Sort});  // Class248

// Services of the multiple-inheritance script classes: getters reached by
// casts and type virtuals.
GUEST_TYPE_GETTER_BY_ID(0x821C5A30, {.parent = AddressOf(guest::core::routine::CoreAuxGetType), .id = 122,
                                     .creator = title::kClass122Creator, .name = title::kClass122Name});  // Class122
// The companions of Class123, Class357 and Class710: flags 0x10 when bit 0
// of their element class's flags is set.
GUEST_FUNCTION(0x821C5B10, (CompanionTypeById<0x82173740 /* Class123 */, 124, title::kClass124Creator, title::kClass124Name>));  // Class124
// The companions are bound as plain guest functions, not through a getter row, so the fact that
// Class124GetType is a getter is declared on its own. The name must be the one whose address is
// bound just above.
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::script::classes::routine::Class124GetType));
// This states by hand which getter the companion calls. The first address must equal that of the
// bound function and the target must equal the template's Element argument, 0x82173740; changing
// the template alone would leave the two telling different stories.
QEL_GUEST_REFERENCE(0x821C5B10, kGetterTarget, 0x82173740, "element's type getter");
// The extra parentheses around the template are needed: the preprocessor does not treat angle
// brackets as grouping, so the commas between the template arguments would otherwise split the
// macro's argument. The companion's id is also not simply the element's plus one: Class357 has
// companion 359, while Class123 has 124.
GUEST_FUNCTION(0x821C5C90, (CompanionTypeById<AddressOf(guest::script::routine::Class357GetType), 359, title::kClass359Creator,
                                               title::kClass359Name>));  // Class359
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::script::classes::routine::Class359GetType));
// The target repeats the template's Element argument through the same AddressOf expression, so
// both follow the declaration of Class357GetType if its address changes.
QEL_GUEST_REFERENCE(0x821C5C90, kGetterTarget, AddressOf(guest::script::routine::Class357GetType), "element's type getter");
// 0x821718C0 is the address of Class710's getter, the element here. The same getter is the parent
// of Class717 below, so the number appears in several places and all of them have to change
// together.
GUEST_FUNCTION(0x821C5D70, (CompanionTypeById<0x821718C0 /* Class710 */, 711, title::kClass711Creator, title::kClass711Name>));  // Class711
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::script::classes::routine::Class711GetType));
// The target must stay equal to the first template argument of Class711's binding above, since
// both are written out as numbers and nothing here compares them.
QEL_GUEST_REFERENCE(0x821C5D70, kGetterTarget, 0x821718C0, "element's type getter");
GUEST_TYPE_GETTER_BY_ID(0x821C5FB0, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 105,
                                     .creator = title::kClass105Creator, .name = title::kClass105Name,
                                     .sort = title::kClass105Sort});  // Class105
// This row uses the cached form: .cache is the guest address of the word in which the getter keeps
// its type. The word must belong to this class alone, because a getter sharing it could answer
// with another class's type. The field comes first, as designated initializers must follow the
// order in which the members are declared.
GUEST_TYPE_GETTER(0x821C6170, {.cache = 0x824FE470, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 237,
                               .creator = title::kClass237Creator, .name = title::kClass237Name,
                               .sort = title::kClass237Sort});  // Class237, the element manager
// FamilyF8Base is the parent here and FamilyF9Base in the next row. The names differ by one digit,
// and a swap would still compile while giving each class the other's ancestry and flags.
GUEST_TYPE_GETTER_BY_ID(0x821C63A0, {.parent = AddressOf(guest::script::routine::FamilyF8BaseGetType), .id = 0xA4A4420E,
                                     .creator = title::kClassA4A4420ECreator, .name = title::kClassA4A4420EName,
                                     .sort = title::kClassA4A4420ESort});  // ClassA4A4420E
GUEST_TYPE_GETTER_BY_ID(0x821C6538, {.parent = AddressOf(guest::script::routine::FamilyF9BaseGetType), .id = 0x05FD0C0A,
                                     .creator = title::kClass05FD0C0ACreator, .name = title::kClass05FD0C0AName,
                                     .sort = title::kClass05FD0C0ASort});  // Class05FD0C0A
GUEST_TYPE_GETTER_BY_ID(0x821C6630, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0x40727E07,
                                     .creator = title::kClass40727E07Creator, .name = title::kClass40727E07Name,
                                     .sort = title::kClass40727E07Sort});  // Class40727E07
// The parent is CoreObject, as it is for Class181 below, and not the RootObject of the nearby
// rows. Both getters come from the same core routines and are easily mistaken for each other.
GUEST_TYPE_GETTER_BY_ID(0x821C71B0, {.parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 200,
                                     .creator = title::kClass200Creator, .name = title::kClass200Name,
                                     .sort = title::kClass200Sort});  // Class200
GUEST_TYPE_GETTER_BY_ID(0x821C73F8, {.parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 181,
                                     .creator = title::kClass181Creator, .name = title::kClass181Name,
                                     .sort = title::kClass181Sort});  // Class181
// Class717 descends from Class710 itself, not from its companion Class711: the parent address is
// the one that Class711's binding uses as its element getter.
GUEST_TYPE_GETTER_BY_ID(0x821C75E8, {.parent = 0x821718C0, .id = 717, .creator = title::kClass717Creator,
                                     .name = title::kClass717Name, .sort = title::kClass717Sort});  // Class717
GUEST_TYPE_GETTER_BY_ID(0x821C7808, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 421,
                                     .creator = title::kClass421Creator, .name = title::kClass421Name,
                                     .sort = title::kClass421Sort});  // Class421
// Type words are given although the parent is not SharedBase, while .flags is left out, so the
// words and the flags are independent choices. The getter's address is lower than that of the row
// above: rows are not sorted by address, so look a getter up by searching for it.
GUEST_TYPE_GETTER_BY_ID(0x821C69E8, {.parent = 0x820B55D8, .id = 354, .creator = title::kClass354Creator,
                                     .word_a = title::kClass354TypeWordA, .word_b = title::kClass354TypeWordB,
                                     .name = title::kClass354Name, .sort = title::kClass354Sort});  // Class354
// MultiBaseElement is the parent of fifteen classes in this file, starting here. None of their
// rows sets flags or type words, so all of them register with the flags of that base, and a change
// to the base touches the whole group.
GUEST_TYPE_GETTER_BY_ID(0x821C97E8, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 511,
                                     .creator = title::kClass511Creator, .name = title::kClass511Name,
                                     .sort = title::kClass511Sort});  // Class511
GUEST_TYPE_GETTER_BY_ID(0x821C98E8, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0xC6B2F8DB,
                                     .creator = title::kClassC6B2F8DBCreator, .name = title::kClassC6B2F8DBName,
                                     .sort = title::kClassC6B2F8DBSort});  // ClassC6B2F8DB
// This child of SharedBase stands among the children of MultiBaseElement and needs more than they
// do: its own flags, 5, and both type words. Copying a neighbouring row as a pattern for it would
// lose all three.
GUEST_TYPE_GETTER_BY_ID(0x821C9A90, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 461,
                                     .creator = title::kClass461Creator, .word_a = title::kClass461TypeWordA,
                                     .word_b = title::kClass461TypeWordB, .flags = 5, .name = title::kClass461Name,
                                     .sort = title::kClass461Sort});  // Class461
GUEST_TYPE_GETTER_BY_ID(0x821C9C60, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 463,
                                     .creator = title::kClass463Creator, .name = title::kClass463Name,
                                     .sort = title::kClass463Sort});  // Class463
GUEST_TYPE_GETTER_BY_ID(0x821C9F48, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 422,
                                     .creator = title::kClass422Creator, .name = title::kClass422Name,
                                     .sort = title::kClass422Sort});  // Class422
GUEST_TYPE_GETTER_BY_ID(0x821CA138, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 705,
                                     .creator = title::kClass705Creator, .name = title::kClass705Name,
                                     .sort = title::kClass705Sort});  // Class705
// The id is decimal 9512, which is 0x2528, and the class name uses the decimal form. Reading the
// digits as hex would register the class under a different id.
GUEST_TYPE_GETTER_BY_ID(0x821CAA40, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 9512,
                                     .creator = title::kClass9512Creator, .name = title::kClass9512Name,
                                     .sort = title::kClass9512Sort});  // Class9512
GUEST_TYPE_GETTER_BY_ID(0x821CAB38, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 646,
                                     .creator = title::kClass646Creator, .name = title::kClass646Name,
                                     .sort = title::kClass646Sort});  // Class646
GUEST_TYPE_GETTER_BY_ID(0x821CAC98, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 319,
                                     .creator = title::kClass319Creator, .name = title::kClass319Name,
                                     .sort = title::kClass319Sort});  // Class319
GUEST_TYPE_GETTER_BY_ID(0x821CAE20, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 508,
                                     .creator = title::kClass508Creator, .name = title::kClass508Name,
                                     .sort = title::kClass508Sort});  // Class508
GUEST_TYPE_GETTER_BY_ID(0x821CAF18, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 366,
                                     .creator = title::kClass366Creator, .name = title::kClass366Name,
                                     .sort = title::kClass366Sort});  // Class366
GUEST_TYPE_GETTER_BY_ID(0x821CB010, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 464,
                                     .creator = title::kClass464Creator, .name = title::kClass464Name,
                                     .sort = title::kClass464Sort});  // Class464
GUEST_TYPE_GETTER_BY_ID(0x821CBC80, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 235,
                                     .creator = title::kClass235Creator, .name = title::kClass235Name,
                                     .sort = title::kClass235Sort});  // Class235
// Flags 4 sets bit 2 only, unlike the 5 of the other SharedBase children that set flags here. The
// difference is bit 0, the one CompanionTypeById tests: 4 & 1 is 0, so a companion of a class with
// this flags word would not get 0x10.
GUEST_TYPE_GETTER_BY_ID(0x821CBD58, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 221,
                                     .creator = title::kClass221Creator, .word_a = title::kClass221TypeWordA,
                                     .word_b = title::kClass221TypeWordB, .flags = 4, .name = title::kClass221Name,
                                     .sort = title::kClass221Sort});  // Class221, the timed element
GUEST_TYPE_GETTER_BY_ID(0x821CC028, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 365,
                                     .creator = title::kClass365Creator, .name = title::kClass365Name,
                                     .sort = title::kClass365Sort});  // Class365
// The class name carries the id's hex digits, so the number, the name in the trailing comment and
// the four title constants can be checked against one another.
GUEST_TYPE_GETTER_BY_ID(0x821CC150, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 0x9FF938D2,
                                     .creator = title::kClass9FF938D2Creator, .name = title::kClass9FF938D2Name,
                                     .sort = title::kClass9FF938D2Sort});  // Class9FF938D2
GUEST_TYPE_GETTER_BY_ID(0x821CC4E0, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 489,
                                     .creator = title::kClass489Creator, .name = title::kClass489Name,
                                     .sort = title::kClass489Sort});  // Class489
GUEST_TYPE_GETTER_BY_ID(0x821CC758, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 530,
                                     .creator = title::kClass530Creator, .name = title::kClass530Name,
                                     .sort = title::kClass530Sort});  // Class530
// The creator's constant lives in script::model::title, so it is written with its full path. A
// bare title:: resolves to the title data of the classes namespace, which the name and sort texts
// of this same row use.
GUEST_TYPE_GETTER_BY_ID(0x821CC900, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 234,
                                     .creator = guest::script::model::title::kClass234Creator, .name = title::kClass234Name,
                                     .sort = title::kClass234Sort});  // Class234
// These flags matter beyond this row: Class117, the companion bound at the end, reads bit 0 of
// Class116's flags. With 5, 5 & 1 is 1 and the companion registers with 0x10; changing this to an
// even value would turn that off. The creator comes from the model's title data, while the words
// and texts come from this namespace's.
GUEST_TYPE_GETTER_BY_ID(0x821CCB78, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 116,
                                     .creator = guest::script::model::title::kClass116Creator,
                                     .word_a = title::kClass116TypeWordA, .word_b = title::kClass116TypeWordB, .flags = 5,
                                     .name = title::kClass116Name, .sort = title::kClass116Sort});  // Class116

// Services of the op-like member-visitor classes.
GUEST_TYPE_GETTER_BY_ID(0x821E3698, {.parent = AddressOf(guest::script::routine::FamilyF7BaseGetType), .id = 269,
                                     .creator = title::kClass269Creator, .name = title::kClass269Name,
                                     .sort = title::kClass269Sort});  // Class269

// Services of the element record helpers: the base of the named-record family.
GUEST_TYPE_GETTER_BY_ID(0x8219D1C0, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 160,
                                     .creator = AddressOf(guest::script::routine::FamilyF11BaseCreate),
                                     .name = title::kFamilyF11BaseName, .sort = title::kFamilyF11BaseSort});  // FamilyF11Base

// Services of the multiple-inheritance script classes and the named-record family:
// getters of the classes whose copy virtuals and type virtuals lie with the
// object model.
GUEST_TYPE_GETTER_BY_ID(0x821BB568, {.parent = AddressOf(guest::script::routine::FamilyF5BaseGetType), .id = 596,
                                     .creator = title::kClass596Creator, .name = title::kClass596Name,
                                     .sort = title::kClass596Sort});  // Class596
// The parent is FamilyF11Base, registered above under id 160. The creator's constant belongs to
// the placement title data and needs its full path, since title:: alone means the one next to
// these classes.
GUEST_TYPE_GETTER_BY_ID(0x821BB698, {.parent = AddressOf(guest::script::routine::FamilyF11BaseGetType), .id = 597,
                                     .creator = guest::script::placement::title::kClass597Creator,
                                     .name = title::kClass597Name, .sort = title::kClass597Sort});  // Class597
GUEST_TYPE_GETTER_BY_ID(0x821BB820, {.parent = AddressOf(guest::script::routine::FamilyF11BaseGetType), .id = 670,
                                     .creator = title::kClass670Creator, .name = title::kClass670Name,
                                     .sort = title::kClass670Sort});  // Class670
// The parent is ScriptUnaryNodeB, which has its own getter apart from ScriptUnaryNode, the parent
// of Class234 and of the run of five unary classes. Dropping the B would still compile and
// register the class under the other base.
GUEST_TYPE_GETTER_BY_ID(0x821BC2C8, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 481,
                                     .creator = title::kClass481Creator, .name = title::kClass481Name,
                                     .sort = title::kClass481Sort});  // Class481
GUEST_TYPE_GETTER_BY_ID(0x821BC838, {.parent = AddressOf(guest::script::routine::FamilyF10BaseGetType), .id = 243,
                                     .creator = 0x821BC7B8, .name = title::kClass243Name, .sort = title::kClass243Sort});  // Class243
// ScriptNode and ScriptNodeB are likewise two different parents, and the rows from here on mix
// them. Class480 goes under ScriptNode, while Class358 below goes under ScriptNodeB.
GUEST_TYPE_GETTER_BY_ID(0x821BCC78, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 480,
                                     .creator = title::kClass480Creator, .name = title::kClass480Name,
                                     .sort = title::kClass480Sort});  // Class480

// Services of the op-like member-visitor classes: getters of the small node
// classes reached by their type virtuals.
GUEST_TYPE_GETTER_BY_ID(0x821BDA18, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 358,
                                     .creator = title::kClass358Creator, .name = title::kClass358Name,
                                     .sort = title::kClass358Sort});  // Class358
GUEST_TYPE_GETTER_BY_ID(0x821BF688, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 444,
                                     .creator = title::kClass444Creator, .name = title::kClass444Name,
                                     .sort = title::kClass444Sort});  // Class444
// Flags 2 sets bit 1 only and replaces what the class would take from ScriptNode. Class444 just
// above has the same parent but no .flags, so it keeps the parent's; the two siblings need not
// agree.
GUEST_TYPE_GETTER_BY_ID(0x821C1BF8, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 110,
                                     .creator = title::kClass110Creator, .flags = 2, .name = title::kClass110Name,
                                     .sort = title::kClass110Sort});  // Class110

// Services of the fourth block: getters reached by casts and type virtuals
// whose registration data lie with other class code.
GUEST_TYPE_GETTER_BY_ID(0x82213078, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 529,
                                     .creator = 0x82213010, .name = title::kClass529Name, .sort = title::kClass529Sort});  // Class529
// This class and Class529 are laid out alike: each creator lies 0x68 bytes below its getter,
// 0x82213150 - 0x822130E8 here.
GUEST_TYPE_GETTER_BY_ID(0x82213150, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 645,
                                     .creator = 0x822130E8, .name = title::kClass645Name, .sort = title::kClass645Sort});  // Class645
// Class223's texts are not known: cached, with its creator.
GUEST_TYPE_GETTER(0x82213F60, {.cache = 0x824FE648, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 223,
                               .creator = AddressOf(guest::script::classes::routine::Class223Create),
                               .name = title::kClass223Name, .sort = title::kClass223Sort});  // Class223
// 128 is the same value as the 0x80 in Class281's row below: bit 7 alone, written once in decimal
// and once in hex. A search for one spelling will miss the other. Both classes are children of
// ScriptOp whose flags are set apart from the parent's.
GUEST_TYPE_GETTER_BY_ID(0x82213490, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 413,
                                     .creator = AddressOf(guest::script::classes::routine::Class413Create), .flags = 128,
                                     .name = title::kClass413Name, .sort = title::kClass413Sort});  // Class413
// The texts are given directly as guest addresses, so .name and .sort hold pointers into guest
// memory, not ids or host strings. The sort text is at 0x820162D8, 0x10 bytes before the name at
// 0x820162E8; the fields are easy to swap because the lower address goes in the second one.
GUEST_TYPE_GETTER(0x822149C8, {.cache = 0x824FE3E4, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 138,
                               .creator = AddressOf(guest::script::classes::routine::Class138Create), .name = 0x820162E8,
                               .sort = 0x820162D8});  // Class138
// Class216's cache word and texts are not known: registered by id, with its
// creator.
GUEST_TYPE_GETTER_BY_ID(0x822154C8, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 216,
                                     .creator = 0x822153F0, .name = title::kClass216Name, .sort = title::kClass216Sort});  // Class216
GUEST_TYPE_GETTER_BY_ID(0x822155C0, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 595,
                                     .creator = 0x82215538, .name = title::kClass595Name, .sort = title::kClass595Sort});  // Class595
GUEST_TYPE_GETTER_BY_ID(0x82215938, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 203,
                                     .creator = 0x82215868, .name = title::kClass203Name, .sort = title::kClass203Sort});  // Class203
// The type is registered by id on each call although its texts are given as addresses: what
// decides between the two macros is whether there is a cache word to name, not how the texts are
// supplied.
GUEST_TYPE_GETTER_BY_ID(0x82216210, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 415,
                                     .creator = AddressOf(guest::script::classes::routine::Class415Create), .name = 0x820165A0,
                                     .sort = 0x82016580});  // Class415
// Cached like Class138, but in its own word, 0x824FE748. The texts again lie close together, the
// sort text 0x10 bytes below the name.
GUEST_TYPE_GETTER(0x822169C8, {.cache = 0x824FE748, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 210,
                               .creator = AddressOf(guest::script::classes::routine::Class210Create), .name = 0x82016768,
                               .sort = 0x82016758});  // Class210
// CoreClassB is a parent used by this row alone in the file; the class takes its flags from there.
// The creator lies 0x68 bytes below the getter.
GUEST_TYPE_GETTER_BY_ID(0x8221B868, {.parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 99,
                                     .creator = 0x8221B800, .name = title::kClass99Name, .sort = title::kClass99Sort});  // Class99
// As with Class131, the parent is the guest address of a getter written as a number, so it does
// not follow any routine declaration and has to be corrected by hand if that getter's address
// changes.
GUEST_TYPE_GETTER_BY_ID(0x8221F908, {.parent = 0x8220A6C8, .id = 0x75B25FBC, .creator = title::kClass75B25FBCCreator,
                                     .name = title::kClass75B25FBCName, .sort = title::kClass75B25FBCSort});  // Class75B25FBC

// The parent is ScriptNode, while Class203 and Class595, whose getters lie just before this one in
// guest memory, are children of ScriptNodeB. Closeness in memory says nothing about the parent.
GUEST_TYPE_GETTER_BY_ID(0x82215A10, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 240,
                                     .creator = AddressOf(guest::script::classes::routine::Class240Create), .name = 0x82016444,
                                     .sort = 0x82016430});  // Class240
// Bit 7 alone is set and bit 0 is clear, so by the test in CompanionTypeById this flags word would
// not make a companion flagged.
GUEST_TYPE_GETTER_BY_ID(0x82222200, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 281,
                                     .creator = 0x82222198, .flags = 0x80, .name = title::kClass281Name,
                                     .sort = title::kClass281Sort});  // Class281
GUEST_TYPE_GETTER_BY_ID(0x8221C468, {.parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 583,
                                     .creator = title::kClass583Creator, .name = title::kClass583Name,
                                     .sort = title::kClass583Sort});  // Class583
GUEST_TYPE_GETTER_BY_ID(0x822181E0, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 0xB54B170E,
                                     .creator = AddressOf(guest::script::classes::routine::ClassB54B170ECreate),
                                     .name = title::kClassB54B170EName, .sort = title::kClassB54B170ESort});  // ClassB54B170E
// The parent is itself a class known by a hex id, Class8065089C, declared in script::routine,
// whereas the creator is in script::classes::routine. Parent and creator are qualified separately
// for that reason.
GUEST_TYPE_GETTER_BY_ID(0x8221B1D0, {.parent = AddressOf(guest::script::routine::Class8065089CGetType), .id = 0xD023D958,
                                     .creator = AddressOf(guest::script::classes::routine::ClassD023D958Create),
                                     .name = title::kClassD023D958Name, .sort = title::kClassD023D958Sort});  // ClassD023D958
// Class117 stands for Class116: flags 0x10 when Class116's flag bit 0 is set.
GUEST_FUNCTION(0x8221A898, (CompanionTypeById<AddressOf(guest::script::routine::Class116GetType), 117,
                                               AddressOf(guest::script::classes::routine::Class117Create), title::kClass117Name>));  // Class117
// As with the other companions, the function is bound without a getter row, so this line declares
// Class117GetType as a getter. The leading :: is not needed here: guest:: already resolves to
// corvale::guest from inside this namespace.
GUEST_DECLARE_GETTER(AddressOf(guest::script::classes::routine::Class117GetType));
// The target is the same AddressOf expression as the template's Element, so the call made at run
// time and the reference recorded here name one getter.
QEL_GUEST_REFERENCE(0x8221A898, kGetterTarget, AddressOf(guest::script::routine::Class116GetType), "element's type getter");
// Only this companion records a reference to its creator as well, for it is the only one of the
// four whose creator is a declared routine; the other three pass values from the title data. If
// the creator in the template changes, this line must change with it.
QEL_GUEST_REFERENCE(0x8221A898, kCreator, AddressOf(guest::script::classes::routine::Class117Create), "creator");

}  // namespace corvale::guest::script::classes

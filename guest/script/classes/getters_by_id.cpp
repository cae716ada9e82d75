// Getters of classes that the object model's rows name as parents or element
// classes. Most have no known cache word: they register by id on every call
// (the registry answers the record already registered), with their texts
// where they are known; those whose cache words are known cache there.
#include "guest/script/classes/classes.h"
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
// element class, flags 0x10 when bit 0 of the element class's flags is set.
template <u32 Element, u32 Id, u32 Creator>
u32 CompanionTypeById(Guest& g) {
  const u32 element = g.CallAt<u32>(Element);
  const bool flagged = element != 0 && (g.Read<u32>(element + ::corvale::guest::classes::kTypeFlagsOffset) & 1) != 0;
  return ::corvale::guest::classes::RegisterById(g, AddressOf(guest::core::routine::CoreAuxGetType), Id, Creator, 0, 0, flagged ? 0x10u : 0u);
}

}  // namespace

// Services of the element record helpers: the element classes of the
// companion classes, children of SharedBase with their own flags.
// ClassA28D1B71's creator is built (ClassA28D1B71Create, with the small
// value classes' copies) but has no guest address, so its row registers
// creator 0.
GUEST_TYPE_GETTER_BY_ID(0x82199820, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 284, .flags = 5});  // Class284
GUEST_TYPE_GETTER_BY_ID(0x82199E28, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 0xA28D1B71,
                                     .flags = 5});  // ClassA28D1B71
GUEST_TYPE_GETTER_BY_ID(0x8219A968, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 0x1DD1E51D,
                                     .creator = 0x8219A900, .flags = 5});  // Class1DD1E51D

// Class103 takes the flags of SharedBase.
GUEST_TYPE_GETTER_BY_ID(0x821A3D60, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 103,
                                     .creator = 0x821A3CF8});  // Class103

// Services of the multiple-inheritance script classes.
GUEST_TYPE_GETTER_BY_ID(0x821C7320, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 217});  // Class217

// The getters below register under the parent their casts name, with the
// parent's flags.

// Services of the element record helpers and small typed classes: getters
// reached by casts.
GUEST_TYPE_GETTER_BY_ID(0x821CFFC0, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 494});  // Class494
GUEST_TYPE_GETTER_BY_ID(0x821D2160, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 537,
                                     .creator = 0x821D20B8});  // Class537
GUEST_TYPE_GETTER_BY_ID(0x821D2D00, {.parent = AddressOf(guest::objects::routine::Class23GetType), .id = 130,
                                     .creator = 0x821D2C98});  // Class130
GUEST_TYPE_GETTER_BY_ID(0x821D3328, {.parent = 0x820B4C40, .id = 131});  // Class131
GUEST_TYPE_GETTER_BY_ID(0x821D41B8, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 0x23CD4D67});  // Class23CD4D67
GUEST_TYPE_GETTER_BY_ID(0x821D5168, {.parent = AddressOf(guest::script::routine::FamilyF6BaseGetType), .id = 0xD0E6F5A4});  // ClassD0E6F5A4
GUEST_TYPE_GETTER_BY_ID(0x821D5818, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 378,
                                     .creator = AddressOf(guest::script::routine::Class378Create)});  // Class378
GUEST_TYPE_GETTER_BY_ID(0x821D86F8, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 194});  // Class194
GUEST_TYPE_GETTER_BY_ID(0x821D8B90, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 165,
                                     .creator = 0x821D8AB8});  // Class165
GUEST_TYPE_GETTER_BY_ID(0x821D9668, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 261});  // Class261
GUEST_TYPE_GETTER_BY_ID(0x821DADA8, {.parent = AddressOf(guest::script::routine::FamilyF10BaseGetType), .id = 241, .creator = 0x821DACF0});  // Class241

// Services of the second script op classes: getters reached by casts.
GUEST_TYPE_GETTER_BY_ID(0x821B7978, {.parent = AddressOf(guest::objects::routine::Class762GetType), .id = 767, .creator = 0x821B78F0,
                                     .name = 0x8200F204, .sort = 0x8200E50C});  // Class767

// The small typed classes; Class278's creator is bound with the node
// classes' creators, the others register creator 0 until theirs are.
GUEST_TYPE_GETTER_BY_ID(0x82199920, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 278, .creator = 0x82199898});  // Class278
GUEST_TYPE_GETTER_BY_ID(0x8219A4A8, {.parent = AddressOf(guest::script::routine::FamilyF9BaseGetType), .id = 0xAD48A8B4});  // ClassAD48A8B4
GUEST_TYPE_GETTER_BY_ID(0x8219A5A0, {.parent = AddressOf(guest::script::routine::FamilyF9BaseGetType), .id = 0x422CD051});  // Class422CD051

// The unary element classes whose getters are placed without their cache
// words or texts, with their creators.
GUEST_TYPE_GETTER_BY_ID(0x821A0058, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 452, .creator = 0x8219FFD8});  // Class452
GUEST_TYPE_GETTER_BY_ID(0x821A0240, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 503, .creator = 0x821A01C0});  // Class503
GUEST_TYPE_GETTER_BY_ID(0x821A0680, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 296, .creator = 0x821A0600});  // Class296
GUEST_TYPE_GETTER_BY_ID(0x821A0770, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 396, .creator = 0x821A06F0});  // Class396
GUEST_TYPE_GETTER_BY_ID(0x821A2FD0, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 248, .creator = 0x821A2F50});  // Class248

// Services of the multiple-inheritance script classes: getters reached by
// casts and type virtuals.
GUEST_TYPE_GETTER_BY_ID(0x821C5A30, {.parent = AddressOf(guest::core::routine::CoreAuxGetType), .id = 122});  // Class122
// The companions of Class123, Class357 and Class710: flags 0x10 when bit 0
// of their element class's flags is set.
GUEST_FUNCTION(0x821C5B10, (CompanionTypeById<0x82173740 /* Class123 */, 124, 0>));  // Class124
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::script::classes::routine::Class124GetType));
QEL_GUEST_REFERENCE(0x821C5B10, kGetterTarget, 0x82173740, "element's type getter");
GUEST_FUNCTION(0x821C5C90, (CompanionTypeById<AddressOf(guest::script::routine::Class357GetType), 359, 0>));  // Class359
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::script::classes::routine::Class359GetType));
QEL_GUEST_REFERENCE(0x821C5C90, kGetterTarget, AddressOf(guest::script::routine::Class357GetType), "element's type getter");
GUEST_FUNCTION(0x821C5D70, (CompanionTypeById<0x821718C0 /* Class710 */, 711, 0>));  // Class711
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::script::classes::routine::Class711GetType));
QEL_GUEST_REFERENCE(0x821C5D70, kGetterTarget, 0x821718C0, "element's type getter");
GUEST_TYPE_GETTER_BY_ID(0x821C5FB0, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 105});  // Class105
GUEST_TYPE_GETTER(0x821C6170, {.cache = 0x824FE470, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 237});  // Class237, the element manager
GUEST_TYPE_GETTER_BY_ID(0x821C63A0, {.parent = AddressOf(guest::script::routine::FamilyF8BaseGetType), .id = 0xA4A4420E});  // ClassA4A4420E
GUEST_TYPE_GETTER_BY_ID(0x821C6538, {.parent = AddressOf(guest::script::routine::FamilyF9BaseGetType), .id = 0x05FD0C0A});  // Class05FD0C0A
GUEST_TYPE_GETTER_BY_ID(0x821C6630, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0x40727E07});  // Class40727E07
GUEST_TYPE_GETTER_BY_ID(0x821C71B0, {.parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 200});  // Class200
GUEST_TYPE_GETTER_BY_ID(0x821C73F8, {.parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 181});  // Class181
GUEST_TYPE_GETTER_BY_ID(0x821C75E8, {.parent = 0x821718C0, .id = 717});  // Class717
GUEST_TYPE_GETTER_BY_ID(0x821C7808, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 421});  // Class421
GUEST_TYPE_GETTER_BY_ID(0x821C69E8, {.parent = 0x820B55D8, .id = 354});  // Class354
GUEST_TYPE_GETTER_BY_ID(0x821C97E8, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 511});  // Class511
GUEST_TYPE_GETTER_BY_ID(0x821C98E8, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0xC6B2F8DB});  // ClassC6B2F8DB
GUEST_TYPE_GETTER_BY_ID(0x821C9A90, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 461, .flags = 5});  // Class461
GUEST_TYPE_GETTER_BY_ID(0x821C9C60, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 463});  // Class463
GUEST_TYPE_GETTER_BY_ID(0x821C9F48, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 422});  // Class422
GUEST_TYPE_GETTER_BY_ID(0x821CA138, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 705});  // Class705
GUEST_TYPE_GETTER_BY_ID(0x821CAA40, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 9512});  // Class9512
GUEST_TYPE_GETTER_BY_ID(0x821CAB38, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 646});  // Class646
GUEST_TYPE_GETTER_BY_ID(0x821CAC98, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 319});  // Class319
GUEST_TYPE_GETTER_BY_ID(0x821CAE20, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 508});  // Class508
GUEST_TYPE_GETTER_BY_ID(0x821CAF18, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 366});  // Class366
GUEST_TYPE_GETTER_BY_ID(0x821CB010, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 464});  // Class464
GUEST_TYPE_GETTER_BY_ID(0x821CBC80, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 235});  // Class235
GUEST_TYPE_GETTER_BY_ID(0x821CBD58, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 221, .flags = 4});  // Class221, the timed element
GUEST_TYPE_GETTER_BY_ID(0x821CC028, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 365});  // Class365
GUEST_TYPE_GETTER_BY_ID(0x821CC150, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 0x9FF938D2});  // Class9FF938D2
GUEST_TYPE_GETTER_BY_ID(0x821CC4E0, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 489});  // Class489
GUEST_TYPE_GETTER_BY_ID(0x821CC758, {.parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 530});  // Class530
GUEST_TYPE_GETTER_BY_ID(0x821CC900, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 234,
                                     .creator = guest::script::model::title::kClass234Creator});  // Class234
GUEST_TYPE_GETTER_BY_ID(0x821CCB78, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 116,
                                     .creator = guest::script::model::title::kClass116Creator, .flags = 5});  // Class116

// Services of the op-like member-visitor classes.
GUEST_TYPE_GETTER_BY_ID(0x821E3698, {.parent = AddressOf(guest::script::routine::FamilyF7BaseGetType), .id = 269});  // Class269

// Services of the element record helpers: the base of the named-record family.
GUEST_TYPE_GETTER_BY_ID(0x8219D1C0, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 160, .creator = AddressOf(guest::script::routine::FamilyF11BaseCreate)});  // FamilyF11Base

// Services of the multiple-inheritance script classes and the named-record family:
// getters of the classes whose copy virtuals and type virtuals lie with the
// object model.
GUEST_TYPE_GETTER_BY_ID(0x821BB568, {.parent = AddressOf(guest::script::routine::FamilyF5BaseGetType), .id = 596});  // Class596
GUEST_TYPE_GETTER_BY_ID(0x821BB698, {.parent = AddressOf(guest::script::routine::FamilyF11BaseGetType), .id = 597,
                                     .creator = guest::script::placement::title::kClass597Creator});  // Class597
GUEST_TYPE_GETTER_BY_ID(0x821BB820, {.parent = AddressOf(guest::script::routine::FamilyF11BaseGetType), .id = 670});  // Class670
GUEST_TYPE_GETTER_BY_ID(0x821BC2C8, {.parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 481});  // Class481
GUEST_TYPE_GETTER_BY_ID(0x821BC838, {.parent = AddressOf(guest::script::routine::FamilyF10BaseGetType), .id = 243, .creator = 0x821BC7B8});  // Class243
GUEST_TYPE_GETTER_BY_ID(0x821BCC78, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 480});  // Class480

// Services of the op-like member-visitor classes: getters of the small node
// classes reached by their type virtuals.
GUEST_TYPE_GETTER_BY_ID(0x821BDA18, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 358});  // Class358
GUEST_TYPE_GETTER_BY_ID(0x821BF688, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 444});  // Class444
GUEST_TYPE_GETTER_BY_ID(0x821C1BF8, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 110, .flags = 2});  // Class110

// Services of the fourth block: getters reached by casts and type virtuals
// whose registration data lie with other class code.
GUEST_TYPE_GETTER_BY_ID(0x82213078, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 529, .creator = 0x82213010});  // Class529
GUEST_TYPE_GETTER_BY_ID(0x82213150, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 645, .creator = 0x822130E8});  // Class645
// Class223's texts are not known: cached, with its creator.
GUEST_TYPE_GETTER(0x82213F60, {.cache = 0x824FE648, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 223,
                               .creator = AddressOf(guest::script::classes::routine::Class223Create)});  // Class223
GUEST_TYPE_GETTER_BY_ID(0x82213490, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 413, .creator = AddressOf(guest::script::classes::routine::Class413Create), .flags = 128});  // Class413
GUEST_TYPE_GETTER(0x822149C8, {.cache = 0x824FE3E4, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 138,
                               .creator = AddressOf(guest::script::classes::routine::Class138Create), .name = 0x820162E8,
                               .sort = 0x820162D8});  // Class138
// Class216's cache word and texts are not known: registered by id, with its
// creator.
GUEST_TYPE_GETTER_BY_ID(0x822154C8, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 216, .creator = 0x822153F0});  // Class216
GUEST_TYPE_GETTER_BY_ID(0x822155C0, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 595, .creator = 0x82215538});  // Class595
GUEST_TYPE_GETTER_BY_ID(0x82215938, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 203, .creator = 0x82215868});  // Class203
GUEST_TYPE_GETTER_BY_ID(0x82216210, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 415,
                                     .creator = AddressOf(guest::script::classes::routine::Class415Create), .name = 0x820165A0,
                                     .sort = 0x82016580});  // Class415
GUEST_TYPE_GETTER(0x822169C8, {.cache = 0x824FE748, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 210,
                               .creator = AddressOf(guest::script::classes::routine::Class210Create), .name = 0x82016768,
                               .sort = 0x82016758});  // Class210
GUEST_TYPE_GETTER_BY_ID(0x8221B868, {.parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 99, .creator = 0x8221B800});  // Class99
GUEST_TYPE_GETTER_BY_ID(0x8221F908, {.parent = 0x8220A6C8, .id = 0x75B25FBC});  // Class75B25FBC

GUEST_TYPE_GETTER_BY_ID(0x82215A10, {.parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 240,
                                     .creator = AddressOf(guest::script::classes::routine::Class240Create), .name = 0x82016444,
                                     .sort = 0x82016430});  // Class240
GUEST_TYPE_GETTER_BY_ID(0x82222200, {.parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 281, .creator = 0x82222198,
                                     .flags = 0x80});  // Class281
GUEST_TYPE_GETTER_BY_ID(0x8221C468, {.parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 583});  // Class583
GUEST_TYPE_GETTER_BY_ID(0x822181E0, {.parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 0xB54B170E, .creator = AddressOf(guest::script::classes::routine::ClassB54B170ECreate)});  // ClassB54B170E
GUEST_TYPE_GETTER_BY_ID(0x8221B1D0, {.parent = AddressOf(guest::script::routine::Class8065089CGetType), .id = 0xD023D958, .creator = AddressOf(guest::script::classes::routine::ClassD023D958Create)});  // ClassD023D958
// Class117 stands for Class116: flags 0x10 when Class116's flag bit 0 is set.
GUEST_FUNCTION(0x8221A898, (CompanionTypeById<AddressOf(guest::script::routine::Class116GetType), 117, AddressOf(guest::script::classes::routine::Class117Create)>));  // Class117
GUEST_DECLARE_GETTER(AddressOf(guest::script::classes::routine::Class117GetType));
QEL_GUEST_REFERENCE(0x8221A898, kGetterTarget, AddressOf(guest::script::routine::Class116GetType), "element's type getter");
QEL_GUEST_REFERENCE(0x8221A898, kCreator, AddressOf(guest::script::classes::routine::Class117Create), "creator");

}  // namespace corvale::guest::script::classes

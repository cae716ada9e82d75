/*
 * Names the virtual-table addresses that the constructors and inline creators of a group of script
 * classes store into the objects they build, and one creator address that a getter registers. Each
 * entry joins a constant to its value and to a text saying which routine stores or registers it
 * and which neighbours were ruled out. Code refers to the constant, so an address is entered here
 * once and reaches each use by name. A guest object finds its virtuals through the stored table
 * word, so a constructor has to test for kNoTable before it builds anything.
 */
#pragma once

// The class tables of script classes whose constructors and creators this
// folder builds but whose tables' addresses nothing gives: each stands at
// kNoTable, and its class makes no object until the address is known
// (guest/kit/classes.h, "A class whose table is not known").
#include "guest/kit/registration_data.h"
#include "guest/kit/routine.h"

namespace corvale::guest::script::classes::title {

// This is the table of the track object itself, stored at +0. The same constructor also needs
// kClass8942980CCurveVtable for the curve inside the object, so this address alone does not
// complete a track.
GUEST_TITLE_DATA_LEAST_FORM(kClass8942980CVtable, kNoTable,
                            "stored by Class8942980C's constructor (0x8221F2A8), the float key track's, which its creator 0x82225DB8 calls; the fourth script node and op classes give the constructor's steps (the class's table, the owner, +8 and +12 zero, the curve at +16 and its final table, +40 zero) but not the class's table; searched by name and by the float key track's other names (FloatKeyTrack, its Sample 0x8221F460, FindKey 0x8221F340, GetCurve 0x8221F318, DestroyMembers 0x8221F3C0 and deleting destructor 0x8221F410, which store only the root table), by its getter 0x82225E20, cache word 0x824FE418 and texts 0x82017150/0x82017134 and by the value type tables that name the class: none gives its table");
// Goes to +16 of the track, not to +0. The curve's base constructor writes its own table there
// first, so this store has to follow that call or the curve keeps the base's virtuals. The curve
// has the 24 bytes from +16 up to the word at +40.
GUEST_TITLE_DATA_LEAST_FORM(kClass8942980CCurveVtable, kNoTable,
                            "stored by Class8942980C's constructor (0x8221F2A8) as the final table of the float curve it embeds at +16, after the curve's base constructor; the fourth script node and op classes say only that the member is then given its final vtable; searched by name (FloatArrayPairBase, the curve), by the curve's routines (FloatKeyTrack::GetCurve 0x8221F318, the curve's key removal behind 0x8221F3B8, ArrayTriple::~ArrayTriple 0x82110EB0, which the track's destructor runs on it) and by the tables of the float-curve shapes the render classes give: ClassE4F242B6's 0x82006B00 (also the table of ArrayTripleHolder's embedded curve) and Class4EB3AE7D's are two classes of that shape, and nothing says which, if either, the track's curve is");
// Also stored while a Class7F6D0448 is built, because that creator runs this constructor first and
// then replaces the word at +0. Both constants are therefore needed for the subclass, but only
// this one for a plain ClassEF7F8415.
GUEST_TITLE_DATA_LEAST_FORM(kClassEF7F8415Vtable, kNoTable,
                            "stored by ClassEF7F8415's constructor (0x821D4300), which its creator 0x8220A660 and Class7F6D0448's creator call; the element record helpers give the constructor's steps (the BaseClassA constructor, the class's table, +304 and +308 zero, four default floats) but not the table's address; searched by name, by its getter 0x8220A6C8, creator, cast 0x82218BA0, type virtual 0x8220C078, copy 0x821D4388 and deleting destructor 0x8220A740, and by its subclasses' creators (Class7F6D0448, Class75B25FBC): none gives its table");
// Has to be stored after ClassC3E82354's constructor returns, since the parent puts its own table
// in the same word. A sibling's table would fit the layout but dispatch to the sibling's virtuals.
GUEST_TITLE_DATA_LEAST_FORM(kClassE51B89D2Vtable, kNoTable,
                            "stored by ClassE51B89D2's constructor (0x821D4230), which its creator 0x8220BF98 calls; the element record helpers give the constructor's steps (ClassC3E82354's constructor, the class's table, four default floats) but not the table's address; searched by name, by its getter 0x8220C000, creator and parent's constructor and by the tables its siblings' constructors store (Class9313D8A8 0x82011310, Class4FDAC398's): none is ClassE51B89D2's");
// Replaces the ClassEF7F8415 table once the base constructor is done. Storing it earlier would let
// the base constructor overwrite it, and the object would then act as its base class.
GUEST_TITLE_DATA_LEAST_FORM(kClass7F6D0448Vtable, kNoTable,
                            "stored by Class7F6D0448's creator (0x8221F988) after ClassEF7F8415's constructor; the fourth script node and op classes give the creator's steps (the base constructor, the class's table, +336 zero) but not the table's address; searched by name, by its getter 0x8221FA10 and by its sibling Class75B25FBC's rows (getter 0x8221F908, cast 0x822253E0, type virtual 0x8221F980, copy 0x82228DC8): none gives either table");
// The object ends at +52, where Class213 has one more field. Code that handles a Class213 through
// +52 would therefore run past the end of a Class344.
GUEST_TITLE_DATA_LEAST_FORM(kClass344Vtable, kNoTable,
                            "stored by Class344's creator (0x82215F28), which builds the object inline; the fourth script node and op classes give its 52-byte layout (Class213's without +52) but not the class's table; searched by name, by its getter 0x82215FF8 and its row, and by the tables of the inline creators beside it (Class211 0x82013FB8, Class415 0x82014138, Class213's): none is Class344's");
// Only the table at +0 is the class's own. The sub-object tables in the block at +12 are
// Class213's, so an address entered here must not be used for them as well.
GUEST_TITLE_DATA_LEAST_FORM(kClass311Vtable, kNoTable,
                            "stored by Class311's creator (0x82216AB0), which builds the object inline; the fourth script node and op classes give its 56-byte layout (a word 8 at +8, then Class213's block at +12 with the same sub-object tables) but not its own table; searched by name, by its getter 0x82216B88 and its registration, cast and member rows, by its layout and by the title-image tables that no constructor or creator stores: none is its own");
// The layout equals Class213's, so nothing but this word tells the two kinds of object apart. With
// Class213's table in its place, virtual calls on a Class219 would run Class213's routines.
GUEST_TITLE_DATA_LEAST_FORM(kClass219Vtable, kNoTable,
                            "stored by Class219's creator (0x82217FD0), which builds the object inline; the fourth script node and op classes give its layout (Class213's, with its own table) but not that table; searched by name, by its getter 0x822180A0 and by Class213's layout and rows it shares: none gives Class219's table");
// Four words make up the object: table at +0, owner at +4, and zeros at +8 and +12, which gives 4
// * 4 = 16 bytes. Class175 matches it in size only, so its table is no substitute.
GUEST_TITLE_DATA_LEAST_FORM(kClass493Vtable, kNoTable,
                            "stored by Class493's creator (0x82226220), which builds the 16-byte object inline (the table, the owner, +8 and +12 zero); the fourth script node and op classes give that construction but not the table's address; searched by name, by its getter 0x82226298 and by the 16-byte inline creators around it (Class175 0x82014D90, Class174's): none is Class493's");
// The zeroed words are +8, +12, +16 and +20. The last one ends at 24, the object's size, so no
// bytes are left over after them.
GUEST_TITLE_DATA_LEAST_FORM(kClassAC34E4D9Vtable, kNoTable,
                            "stored by ClassAC34E4D9's creator (0x8219A088), which builds the 24-byte object inline; the element record helpers' creators give its fields (+8 to +20 zero) but not its table; searched in their own routines and in the typed classes' and the multiple-inheritance script classes' by the class's name, its getter's texts 0x8200D1C4/0x8200D1E0, its copy, its member visitor (VisitSecondHandleMember) and the virtual-table rows of the family F8 classes: the table's address is given nowhere");
// The field at +56 is a halfword and ends at 58, while the object takes 60 bytes. A word-sized
// store of the one would also write +58 and could put the value in the wrong half.
GUEST_TITLE_DATA_LEAST_FORM(kClass161Vtable, kNoTable,
                            "stored by Class161's creator (0x8219D230), which builds the 60-byte object inline; the element record helpers' creators give its fields (an empty name at +12, +52 zero, u16 +56 one) but not its table; searched in their own routines and in the multiple-inheritance script classes' (the named-record bases FamilyF11Base, Class597 and Class161 that share its head) by the class's name, its getter's texts 0x8200D5E8/0x8200D5FC and its copy: the table's address is given nowhere");
// The self-tag at +8 is the last word, as 8 + 4 = 12 is the whole size.
GUEST_TITLE_DATA_LEAST_FORM(kClass425Vtable, kNoTable,
                            "stored by Class425's creator (0x8219FCC0), which builds the 12-byte object inline; the unary element classes give its fields (+8 the self-tag) but not its table; searched in the element record helpers' own routines (the unary element classes' registrations and creators, the member visitor steps) by the class's name, its getter's texts 0x8200DBE0/0x8200DBF4 and its copy, and in the table of the unary node classes' virtual tables: the table's address is given nowhere");

// Works together with kClass581Creator at the end of this namespace. Creation by id needs both:
// the creator so that the getter can register it, and this table so that the creator can build an
// object. The byte at +12 leaves 13 bytes in use, which the alignment of 4 rounds up to 16.
GUEST_TITLE_DATA_LEAST_FORM(kClass581Vtable, kNoTable,
                            "stored by Class581's creator (guest/script/classes), which the type registry's creation by id would run; the element record helpers give its 16-byte layout (+4 the owner, +8 zero, +12 the byte 1) and say only that its table is the Class581 table of the title image: searched every piece by the name, by its copy-from and type-query entry (the typed value arrays, which give no address for either), by the registration rows of the family under FamilyF13Base and by the tables of Class578 to Class580 (Class580's 0x82010A38 is its own) and their bound routines: none gives Class581's table");
// Class261Create in the routines header is the creator meant here. The three addresses ending the
// text belong to subclasses whose objects begin with a Class261 part. An object built as a plain
// Class261 with one of them would dispatch to that subclass's virtuals, the type virtual among
// them, and so could pass for a Class270 or Class263.
GUEST_TITLE_DATA_LEAST_FORM(kClass261Vtable, kNoTable,
                            "stored by Class261's creator (0x821D95A0), which builds the 56-byte object inline; the element record helpers give its fields and say only that +0 is the class vtable of the title image: searched by name, by its getter 0x821D9668, cast 0x822016F8, copy virtual 0x8220E838, type thunk 0x8220E878, assignment 0x821BBF98 and loads 0x821F68B0/0x821F6910, and by its subclasses' layout (the Class261 part of ClassB85311E8, Class270 and Class263, whose constructors store their own tables 0x82013A48, 0x82013A90 and 0x82013AD8): none gives Class261's table");

// The creators of these classes, whose addresses nothing gives either:
// each stands at kNoCreator beside the class's table, and its getter
// registers it (no creator until it is known).
GUEST_REGISTRATION_LEAST_FORM(kClass581Creator, kNoCreator, 581, kCreator,
                              "registered as Class581's creator by its host getter (guest/script/classes), and the address at which its creator, built whole there as a host function, is to be bound; the element record helpers give the creator's steps (16 bytes, alignment 4: +4 the owner, +8 zero, +12 the byte 1) but no address; searched by name (Class581::Create), by the creators' rows and tables of the area and by the class's other routines (its copy-from and type-query entries and the registration rows under FamilyF13Base): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");

}  // namespace corvale::guest::script::classes::title

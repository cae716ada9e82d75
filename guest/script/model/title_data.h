/*
 * Names the table and creator addresses for a few script classes, each beside a note of where its
 * address was looked for. Tables and creators are separate switches: Class234Create and
 * Class116Create test the table constant before they take memory, while a type getter deals with
 * the creator constant. Filling in one leaves the other as it was, so both matter before creation
 * by id can yield an object. Class143 has a table entry only, since its creator is already placed
 * at 0x82240758.
 */
#pragma once

// The class tables of the script model's classes whose constructors and
// creators this folder builds but whose tables' addresses nothing gives:
// each stands at kNoTable, and its class makes no object until the address
// is known (guest/kit/classes.h, "A class whose table is not known").
#include "guest/kit/registration_data.h"
#include "guest/kit/routine.h"

namespace corvale::guest::script::model::title {

// Class234Create passes this to MakesObjects before it allocates, so a refusal returns 0 and takes
// nothing from the heap. Class234Construct writes it to word 0 after the owner at +4, the child
// pair at +8 and the array pairs at +16 and +24, which together fill the 32 bytes.
GUEST_TITLE_DATA_LEAST_FORM(kClass234Vtable, kNoTable,
                            "stored last by Class234's creator (guest/script/model), the text template element's, which the type registry's creation by id would run; the multiple-inheritance script classes give its 32-byte layout and creation values, the class's table last, but not the table's address: searched every piece by the name, by its getter 0x821CC900, its cast 0x82201288, its copy 0x82206898 and type virtual 0x822068D8, and by the unary node classes' tables: none is Class234's");
// Class116Construct stores this after ManagedObjectConstruct, so it replaces whatever the base
// left in word 0, and before it builds the list holder. Class116Destroy stores it again before it
// takes the holder down. Neither tests the value; that check is in Class116Create, so new objects
// should come through there.
GUEST_TITLE_DATA_LEAST_FORM(kClass116Vtable, kNoTable,
                            "stored by Class116's constructor and destructor body (guest/script/model); the multiple-inheritance script classes give the constructor's fields (the managed object, the list holder at +88 that the object owns) and the element record helpers name the constructor, but not the class's table: searched every piece by the name, by its getter 0x821CCB78, its cast 0x822012D8, its copy 0x82206930 and its companion record ValueSlotA (0x822028A0, whose table 0x82014C80 is the companion's own): none names the table's address");
GUEST_TITLE_DATA_LEAST_FORM(kClass142Vtable, kNoTable,
                            "stored by Class142's constructor and destructor body (guest/script/model), the 268-byte entity model; the save-data element classes give both bodies' steps, the class's table first, but not its address: searched by name, by its getter 0x8222FBF0, its companion Class143's rows (getter 0x822407C0, creator 0x82240758, copy 0x82246358) and by the tables the table-cell references name: none is Class142's");
GUEST_TITLE_DATA_LEAST_FORM(kClass143Vtable, kNoTable,
                            "stored by Class143's constructor (0x82237B08), which its creator 0x82240758 calls; the save-data element classes give the constructor's address and its holder steps but no address for Class143's table: searched by name, by Class143's getter 0x822407C0, creator, copy 0x82246358 and type thunk 0x82246398, and by the tables of the companion classes beside it (139, 141, 679): none gives its table");

// The creators of these classes, whose addresses nothing gives either:
// each stands at kNoCreator beside the class's table, and its getter
// registers it (no creator until it is known).
GUEST_REGISTRATION_LEAST_FORM(kClass142Creator, kNoCreator, 142, kCreator,
                              "registered as Class142's creator by its type getter 0x8222FBF0 (guest/script/model), and the address at which its creator, built whole there as a host function, is to be bound; the save-data element classes give the creator's steps (268 bytes, alignment 4, then its constructor) but no address; searched by name (Class142::Create), by the creators' rows and tables of the area and by the class's other routines (its companion Class143's getter 0x822407C0 and creator 0x82240758): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
// With this address known but kClass234Vtable still at kNoTable, a creation by id would reach
// Class234Create and still get 0.
GUEST_REGISTRATION_LEAST_FORM(kClass234Creator, kNoCreator, 234, kCreator,
                              "registered as Class234's creator by its type getter 0x821CC900 (guest/script/model), and the address at which its creator, built whole there as a host function, is to be bound; the multiple-inheritance script classes give the creator's steps (32 bytes, alignment 4, and its creation values) but no address; searched by name (Class234::Create), by the creators' rows and tables of the area and by the class's other routines (cast 0x82201288, copy 0x82206898, type virtual 0x822068D8): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
// The 116 in this row is the type id; the size in the text happens to be the same number. The size
// follows from the layout: the list holder starts at +88 and takes 28 bytes, and 88 + 28 = 116.
GUEST_REGISTRATION_LEAST_FORM(kClass116Creator, kNoCreator, 116, kCreator,
                              "registered as Class116's creator by its type getter 0x821CCB78 (guest/script/model), and the address at which its creator, built whole there as a host function, is to be bound; the multiple-inheritance script classes give the creator's steps (116 bytes, alignment 4, then its constructor) but no address; searched by name (Class116::Create), by the creators' rows and tables of the area and by the class's other routines (cast 0x822012D8, copy 0x82206930, its companion Class117's creator 0x8221A830): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");

}  // namespace corvale::guest::script::model::title

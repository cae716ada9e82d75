#pragma once

// Title data that the script op classes of this folder read.
#include "guest/kit/routine.h"

namespace corvale::guest::script::ops::title {

// The system op's description header (a format taking one text) and the
// launch target that leaving the game hands to the platform.
GUEST_TITLE_DATA(kSystemOpHeader, 0x8200AE3C);
GUEST_TITLE_DATA(kLaunchTarget, 0x8200CFB0);
// The tables of the two head-only ops, which their creators store.
GUEST_TITLE_DATA(kClass250Vtable, 0x820095E8);
GUEST_TITLE_DATA(kClass476Vtable, 0x82009708);

// Description texts of the op classes: headers (formats taking one text),
// the pieces some kinds add, and the formats of the one-line forms.
GUEST_TITLE_DATA(kClass394Header, 0x8200B0FC);
GUEST_TITLE_DATA(kClass454Header, 0x8200B17C);
GUEST_TITLE_DATA(kKindThreeText, 0x8200B1F4);
GUEST_TITLE_DATA(kClass499Header, 0x8200B1FC);
GUEST_TITLE_DATA(kClass385Header, 0x8200B27C);
GUEST_TITLE_DATA(kClass291Header, 0x8200B2F4);
GUEST_TITLE_DATA(kClass459Header, 0x8200B374);
GUEST_TITLE_DATA(kClass424Header, 0x8200B3EC);
GUEST_TITLE_DATA(kClass612Header, 0x8200B46C);
GUEST_TITLE_DATA(kClass331Header, 0x8200B55C);
GUEST_TITLE_DATA(kClass168Format, 0x8200B5CC);
GUEST_TITLE_DATA(kClass119Text, 0x8200B6E4);
GUEST_TITLE_DATA(kClass423Header, 0x8200B75C);
GUEST_TITLE_DATA(kPairFormat, 0x8200B7DC);
GUEST_TITLE_DATA(kClass246NoneText, 0x8200B7E4);
GUEST_TITLE_DATA(kClass509Format, 0x8200B85C);
GUEST_TITLE_DATA(kClass231Header, 0x8200BAA4);
// A header format taking one argument (a number or a text), which the
// script model's prefixed descriptions open with too.
GUEST_TITLE_DATA(kPrefixFormat, 0x8200A5AC);

// The range node's virtual table.
GUEST_TITLE_DATA(kRangeNodeVtable, 0x8200BB28);
// The value a switch publishes for its cases and ranges.
GUEST_TITLE_DATA(kSwitchValue, 0x824FA41C);
// The message dialog: the object that opens it, and its description texts.
GUEST_TITLE_DATA(kDialogManager, 0x8244E9BC);
GUEST_TITLE_DATA(kDialogHeader, 0x8200BC80);
GUEST_TITLE_DATA(kDialogFlagText, 0x8200BC94);
GUEST_TITLE_DATA(kDialogNoTitleText, 0x8200BC74);
// The object trigger's description format.
GUEST_TITLE_DATA(kTriggerFormat, 0x8200BE98);

// Class180's description: the text without the global state object, the
// format of its two elements and the format of its registered id.
GUEST_TITLE_DATA(kClass180NoRegistryText, 0x8200E58C);
GUEST_TITLE_DATA(kClass180IdFormat, 0x8200E5B4);
GUEST_TITLE_DATA(kClass180PairFormat, 0x8200E5CC);

// Class165's description: its opening format and the one that the
// optional member part adds.
GUEST_TITLE_DATA(kClass165Open, 0x8200E344);
GUEST_TITLE_DATA(kClass165OptionalOpen, 0x8200E33C);

// The target list's description: the record's form with and without a
// selector, the two flag pieces, the path list's opening, first, later
// (mode 1 and mode 0) and closing formats, and the record form of mode 2.
GUEST_TITLE_DATA(kTargetSelectedFormat, 0x8200E434);
GUEST_TITLE_DATA(kTargetUnselectedFormat, 0x8200E444);
GUEST_TITLE_DATA(kTargetFlagFormat, 0x8200E420);
GUEST_TITLE_DATA(kTargetTailFormat, 0x8200E40C);
GUEST_TITLE_DATA(kTargetPathsOpen, 0x8200E3E8);
GUEST_TITLE_DATA(kTargetFirstPath, 0x8200E3DC);
GUEST_TITLE_DATA(kTargetLaterPathMode1, 0x8200E3D4);
GUEST_TITLE_DATA(kTargetLaterPathMode0, 0x8200E3E0);
GUEST_TITLE_DATA(kTargetPathsClose, 0x8200E3D0);
GUEST_TITLE_DATA(kTargetRecordOpen, 0x8200E3FC);

// Class524's and Class249's descriptions: their opening formats; Class249's
// threshold part (opening, closing) and the separator before its D.
GUEST_TITLE_DATA(kClass524Open, 0x8200E74C);
GUEST_TITLE_DATA(kClass249Open, 0x8200E888);
GUEST_TITLE_DATA(kClass249ValueOpen, 0x8200E87C);
GUEST_TITLE_DATA(kClass249ValueClose, 0x8200E874);
GUEST_TITLE_DATA(kClass249FourthSeparator, 0x8200E884);

// Class516's description: the target's name format, the text before A, the
// one before B (when B is in use) or in its place, and B's none text.
GUEST_TITLE_DATA(kClass516TargetFormat, 0x8200EE28);
GUEST_TITLE_DATA(kClass516BeforeA, 0x8200EE1C);
GUEST_TITLE_DATA(kClass516BeforeB, 0x8200EE10);
GUEST_TITLE_DATA(kClass516WithoutB, 0x8200EE04);
GUEST_TITLE_DATA(kClass516NoB, 0x820030B8);

// The formats of the RefRecordC ops' descriptions: Class372's (one text),
// Class478's (a text and the element's), Class236's (the target's name) and
// Class506's (a text and a number).
GUEST_TITLE_DATA(kClass372Format, 0x8200ED14);
GUEST_TITLE_DATA(kClass478Format, 0x8200ED8C);
GUEST_TITLE_DATA(kClass236Format, 0x8200EF1C);
GUEST_TITLE_DATA(kClass506Format, 0x8200F08C);

// Class336's format (the record's name), Class367's infix and Class466's
// opening; Class538's opening, its pairs' opening and infix and the texts of
// its three non-empty lists.
GUEST_TITLE_DATA(kClass336Format, 0x8200F114);
GUEST_TITLE_DATA(kClass367Infix, 0x8200EF9C);
GUEST_TITLE_DATA(kClass466Open, 0x8200F194);
GUEST_TITLE_DATA(kClass538Open, 0x8200EC74);
GUEST_TITLE_DATA(kClass538PairsOpen, 0x8200EC6C);
GUEST_TITLE_DATA(kClass538PairInfix, 0x8200EC68);
GUEST_TITLE_DATA(kClass538FirstListText, 0x8200EC5C);
GUEST_TITLE_DATA(kClass538SecondListText, 0x8200EC50);
GUEST_TITLE_DATA(kClass538ThirdListText, 0x8200EC44);

// The describe texts of the element-slot ops (Class268, Class192, Class267,
// Class768): formats taking one text (Class192's three, Class267's two) and
// the fixed texts.
GUEST_TITLE_DATA(kClass268ValueFormat, 0x82015BC4);
GUEST_TITLE_DATA(kClass268RefFormat, 0x82015BBC);
GUEST_TITLE_DATA(kClass268ElementText, 0x8201248C);
GUEST_TITLE_DATA(kClass192Format, 0x82015C38);
GUEST_TITLE_DATA(kClass192ModeSetText, 0x82015C54);
GUEST_TITLE_DATA(kClass192ModeClearText, 0x82015C4C);
GUEST_TITLE_DATA(kClass267Label, 0x82015CB4);
GUEST_TITLE_DATA(kClass267Format, 0x82015CAC);
GUEST_TITLE_DATA(kClass768Label, 0x82015D30);
GUEST_TITLE_DATA(kClass768RefFormat, 0x82015D28);
GUEST_TITLE_DATA(kClass768NoRefFormat, 0x82015D1C);
// The formats of the handle-target ops by mode: Class0B06E774's nine
// (modes 0 to 8) and Class283's three (modes 0 to 2).
GUEST_TITLE_DATA(kClass0B06E774Mode0Format, 0x82015F6C);
GUEST_TITLE_DATA(kClass0B06E774Mode1Format, 0x82015F54);
GUEST_TITLE_DATA(kClass0B06E774Mode2Format, 0x82015F34);
GUEST_TITLE_DATA(kClass0B06E774Mode3Format, 0x82015F14);
GUEST_TITLE_DATA(kClass0B06E774Mode4Format, 0x82015EFC);
GUEST_TITLE_DATA(kClass0B06E774Mode5Format, 0x82015EDC);
GUEST_TITLE_DATA(kClass0B06E774Mode6Format, 0x82015EB8);
GUEST_TITLE_DATA(kClass0B06E774Mode7Format, 0x82015E9C);
GUEST_TITLE_DATA(kClass0B06E774Mode8Format, 0x82015E7C);
GUEST_TITLE_DATA(kClass283Mode0Format, 0x82015FC4);
GUEST_TITLE_DATA(kClass283Mode1Format, 0x82015FE4);
GUEST_TITLE_DATA(kClass283Mode2Format, 0x82015FFC);
// The ops with reference pairs, reference holders and list holders: their
// records' vtables and their description texts.
GUEST_TITLE_DATA(kClass365RecordVtable, 0x8200D938);
GUEST_TITLE_DATA(kClass771Vtable, 0x8200F220);
GUEST_TITLE_DATA(kMemberTextFormat, 0x82013204);      // one text
GUEST_TITLE_DATA(kClass586Open, 0x820132B4);          // one text
GUEST_TITLE_DATA(kClass586ModeZeroText, 0x82011A30);
GUEST_TITLE_DATA(kClass167Format, 0x8201334C);        // two texts
GUEST_TITLE_DATA(kClass353FixedFormat, 0x820135B4);
GUEST_TITLE_DATA(kClass353FirstChoice, 0x820135AC);
GUEST_TITLE_DATA(kClass353SecondChoice, 0x820135B0);
GUEST_TITLE_DATA(kClass353Format, 0x82013598);        // four texts
GUEST_TITLE_DATA(kClass353MemberOpen, 0x82012CF4);
GUEST_TITLE_DATA(kClass353BitTwoText, 0x82013588);
GUEST_TITLE_DATA(kClass353BitThreeText, 0x8201357C);
GUEST_TITLE_DATA(kClass353ListFormat, 0x820120CC);
// Class413's describe texts: after the embedded record, between the two
// targets, the two flag texts.
GUEST_TITLE_DATA(kClass413OpenText, 0x82016F8C);
GUEST_TITLE_DATA(kClass413BetweenText, 0x82016F80);
GUEST_TITLE_DATA(kClass413Flag40Text, 0x82016F6C);
GUEST_TITLE_DATA(kClass413Flag8Text, 0x82016F58);
// The targeted op's describe: its opening format, the +96 element's opening
// text, the formats of kinds 1, 2 (an object name each), 3 (a key name) and
// 4 to 6 (no argument).
GUEST_TITLE_DATA(kTargetedOpFormat, 0x8201701C);
GUEST_TITLE_DATA(kTargetedOpElementText, 0x82017010);
GUEST_TITLE_DATA(kTargetedOpFirstFormat, 0x82016FB8);
GUEST_TITLE_DATA(kTargetedOpSecondFormat, 0x82016FC8);
GUEST_TITLE_DATA(kTargetedOpKeyFormat, 0x82016FE0);
GUEST_TITLE_DATA(kTargetedOpPairFormat, 0x82016FF8);
// ClassC9895DEF's reference format (one text).
GUEST_TITLE_DATA(kClassC9895DEFRefFormat, 0x82017028);
GUEST_TITLE_DATA(kClassC9895DEFModeZeroFormat, 0x82013640);
GUEST_TITLE_DATA(kClassC9895DEFCountFormat, 0x8201362C);  // a count and a text
GUEST_TITLE_DATA(kPluralText, 0x8201363C);
GUEST_TITLE_DATA(kClassC9895DEFModeOneFormat, 0x82013648);
GUEST_TITLE_DATA(kClassC9895DEFModeTwoFormat, 0x82013664);  // one text
GUEST_TITLE_DATA(kClassC9895DEFModeThreeFormat, 0x82013678);
GUEST_TITLE_DATA(kActiveClearText, 0x82013444);
GUEST_TITLE_DATA(kActiveSetText, 0x82013450);
GUEST_TITLE_DATA(kClass223BothText, 0x8201345C);
GUEST_TITLE_DATA(kClass251MaskFormat, 0x820134DC);   // two texts
GUEST_TITLE_DATA(kClass201Format, 0x820133AC);
GUEST_TITLE_DATA(kClass138ModeOneText, 0x82013848);
GUEST_TITLE_DATA(kClass138ModeTwoText, 0x82013854);
GUEST_TITLE_DATA(kClass138PrefixFormat, 0x82012054);  // one text
GUEST_TITLE_DATA(kClass138FlaggedFormat, 0x82013828);  // one text
GUEST_TITLE_DATA(kClass138Format, 0x8201381C);         // one text
GUEST_TITLE_DATA(kClass138CountFormat, 0x8201380C);    // a count and a text
GUEST_TITLE_DATA(kClass550Format, 0x82013904);         // one text
GUEST_TITLE_DATA(kClass550SetText, 0x8201391C);
GUEST_TITLE_DATA(kClass550ClearText, 0x82013918);
// A text and an integer; the closing text after an element's description.
GUEST_TITLE_DATA(kNameNumberFormat, 0x82011814);
GUEST_TITLE_DATA(kElementCloseText, 0x82011A1C);

// Class448's describe formats: the first owned element's line (two texts),
// the two further elements (two texts), one text, a text and the name, and
// the closing line (no argument).
GUEST_TITLE_DATA(kClass448OwnedFormat, 0x82012DEC);
GUEST_TITLE_DATA(kClass448PairFormat, 0x82012DBC);
GUEST_TITLE_DATA(kClass448OneFormat, 0x82012DD0);
GUEST_TITLE_DATA(kClass448NamedFormat, 0x82012DD8);
GUEST_TITLE_DATA(kClass448EndFormat, 0x82012DE8);
// Class529's describe formats: the operator line (one text) and mode 1's
// line (three texts).
GUEST_TITLE_DATA(kClass529OperatorFormat, 0x82012FC0);
GUEST_TITLE_DATA(kClass529TripleFormat, 0x82012FB4);
// Class780's describe texts: the header (a format taking one text) and the
// two texts around mode 2's pair of values.
GUEST_TITLE_DATA(kClass780Header, 0x82015690);
GUEST_TITLE_DATA(kClass780PairOpen, 0x82015688);
GUEST_TITLE_DATA(kClass780PairInfix, 0x8201567C);

// Class281: its vtable and the vtable of its element reference +272; its
// describe texts: the target format (one text) with its two texts, the
// mode text, the separator after the first member, the flag texts of byte
// +320 (through the member format), the count format (one integer), mode
// 5's two texts, the list mark (a format without arguments) and the
// openings of the members +228, +232 and +236.
GUEST_TITLE_DATA(kClass281Vtable, 0x820158C8);
GUEST_TITLE_DATA(kClass281ElementRefVtable, 0x8200D544);
GUEST_TITLE_DATA(kClass281TargetFormat, 0x820159B4);
GUEST_TITLE_DATA(kClass281TargetSet, 0x820159C4);
GUEST_TITLE_DATA(kClass281TargetUnset, 0x820159C0);
GUEST_TITLE_DATA(kClass281ModeText, 0x820159A8);
GUEST_TITLE_DATA(kClass281FirstSeparator, 0x820159A4);
GUEST_TITLE_DATA(kClass281FlagClear, 0x8201598C);
GUEST_TITLE_DATA(kClass281FlagSet, 0x82015998);
GUEST_TITLE_DATA(kClass281CountFormat, 0x82015980);
GUEST_TITLE_DATA(kClass281PairOpen, 0x82015978);
GUEST_TITLE_DATA(kClass281PairSeparator, 0x82015970);
GUEST_TITLE_DATA(kClass281ListMark, 0x82015964);
GUEST_TITLE_DATA(kClass281SecondOpen, 0x82015950);
GUEST_TITLE_DATA(kClass281ThirdOpen, 0x82015940);
GUEST_TITLE_DATA(kClass281FourthOpen, 0x82015934);

// The class tables of the op classes whose constructors this folder builds
// but whose tables' addresses nothing gives: each stands at kNoTable, and
// its class makes no object until the address is known.
GUEST_TITLE_DATA_LEAST_FORM(kClass593Vtable, kNoTable,
                            "stored by Class593's constructor (0x821D6900) after the holder op base's, which its creator 0x8220E0A8 calls; the element record helpers give the constructor's steps (Class591's constructor, the class's table, the reference record at +76, +120 zero) but not the table's address; searched by name, by its getter and creator rows, by its parent Class591's constructor and by the tables its sibling Class592 (0x82011838) and its records store: none is Class593's");
GUEST_TITLE_DATA_LEAST_FORM(kClass594Vtable, kNoTable,
                            "stored by Class594's constructor (0x821D6DB8) after the holder op base's, which its creator 0x8220E180 calls; the element record helpers give the constructor's steps (Class591's constructor, the class's table, the reference record at +76, the name and its child slot) but not the table's address; searched by name, by its getter and creator rows, by its parent Class591's constructor and by the tables its sibling Class592 (0x82011838) and its records store: none is Class594's");
GUEST_TITLE_DATA_LEAST_FORM(kClass589Vtable, kNoTable,
                            "stored by Class589's constructor (0x821D7920), which its creator 0x8220E330 calls; the element record helpers give the constructor's steps (the owner, +8, the class's table, the RefHolder at +12, the mode, children, mask, handle and the reference records) but not the table's address; searched by name, by its getter and creator rows and by its member tables (RefHolder, ElementRef, the reference record's): none is its own");
GUEST_TITLE_DATA_LEAST_FORM(kClass195Vtable, kNoTable,
                            "stored by Class195's constructor (0x821D8E68), which its creator 0x8220E760 calls; the element record helpers give the constructor's steps (the owner, the class's table, +8, the reference record at +12, the mask, the two children and the modes) but not the table's address; searched by name, by its getter and creator rows and by its member tables: none is its own");
GUEST_TITLE_DATA_LEAST_FORM(kClass450Vtable, kNoTable,
                            "stored by Class450's constructor (0x821D9D10), which its creator 0x8220E958 calls; the element record helpers give the constructor's steps (the owner, the three kind words, the class's table, two names, two reference records, eight children) but not the table's address; searched by name, by its getter 0x8220E9C0, creator 0x8220E958 and cast 0x82218F10 and by its member tables: none gives its table");
GUEST_TITLE_DATA_LEAST_FORM(kClass342Vtable, kNoTable,
                            "stored by Class342's constructor (0x821DAE98), which its creator 0x8220EAD0 calls; the element record helpers give the constructor's steps (the owner, the class's table, +8, the kind word, two reference records, the name, five children) but not the table's address; searched by name, by its getter and creator rows, by its member tables and by the routines around its constructor in the title image (Class241's creator 0x821DACF0 and getter 0x821DADA8, DescribeMemberLine 0x821DB1A0): none names its table");

}  // namespace corvale::guest::script::ops::title

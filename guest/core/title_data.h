/*
 * Gives names to fixed guest addresses, so that code can read the title's data and keep its state
 * in the title's globals without literal addresses. Rows run in ascending address order: vtables,
 * texts and numbers from 0x82000980 to 0x82013970, then from 0x82410C90 the globals, among them
 * the type pool, table and count that RegisterType and FindTypeById share. Registration rows stand
 * between them for class texts that have no address. A row doesn't state the size of its datum, so
 * the reader picks the width, and the next row's address shows how much room there is.
 */
#pragma once

#include "guest/kit/types.h"
#include "guest/kit/registration_data.h"
#include "guest/kit/routine.h"

namespace corvale::guest::core::title {

GUEST_TITLE_DATA(kTimebaseFrequency, 0x82000980);
GUEST_TITLE_DATA(kTickScale, 0x82000984);
GUEST_TITLE_DATA(kObjectSubFolderText, 0x820009CC);
// The constant is the address of the number, not the number: the value has to be read from guest
// memory, and arithmetic on the name itself works on 0x82000A08.
GUEST_TITLE_DATA(kFloatHalf, 0x82000A08);
GUEST_TITLE_DATA(kFloatOne, 0x82000A10);
GUEST_TITLE_DATA(kCoreObjectVtable, 0x82000A4C);
GUEST_TITLE_DATA(kCoreAuxVtable, 0x82000A88);
GUEST_TITLE_DATA(kLanguageUnknownText, 0x82000ACC);
GUEST_TITLE_DATA(kListenerRecordVtable, 0x82000BA8);
GUEST_TITLE_DATA(kHeapArenaVtable, 0x82000BFC);
GUEST_TITLE_DATA(kManagedObjectVtable, 0x82000C28);
GUEST_TITLE_DATA(kThreadObjectBaseVtable, 0x82000C70);
// There are four bytes between this address and kPathFilterQuote, room for one table entry. An
// entry at offset 4 would be read from the next datum. kHeapVtable, kLinearHeapVtable and
// kTextElementVtable have the same spacing.
GUEST_TITLE_DATA(kHeapStringVtable, 0x82000C88);
GUEST_TITLE_DATA(kPathFilterQuote, 0x82000C8C);
GUEST_TITLE_DATA(kTickPeriodScale, 0x82000C98);
GUEST_TITLE_DATA(kWorkerThreadVtable, 0x82000CA0);
GUEST_TITLE_DATA(kIdPairFormat, 0x82000CB8);
GUEST_TITLE_DATA(kLanguageSecondFormat, 0x82000CC4);
GUEST_TITLE_DATA(kLanguageFirstFormat, 0x82000CD0);
GUEST_TITLE_DATA(kLanguageTableVtable, 0x82000CE8);
GUEST_TITLE_DATA(kClass170Vtable, 0x82000D1C);
GUEST_TITLE_DATA(kNoObjectText, 0x82000D54);
GUEST_TITLE_DATA(kSlotNameFormat, 0x82000D5C);
GUEST_TITLE_DATA(kFallbackFileFormat, 0x82000D68);
GUEST_TITLE_DATA(kLocalisedFileFormat, 0x82000D74);
GUEST_TITLE_DATA(kClass239Vtable, 0x82000D80);
GUEST_TITLE_DATA(kLinearArenaVtable, 0x82000DD4);
GUEST_TITLE_DATA(kBinnedArenaVtable, 0x82000DFC);
// Four bytes separate this from kScopeSourceFile, enough for a single-precision number and not for
// a double. kLinearArenaFactor borrows the address of kFloatOne instead, so the two factors aren't
// neighbours in memory.
GUEST_TITLE_DATA(kBinnedArenaFactor, 0x82000E24);
GUEST_TITLE_DATA(kScopeSourceFile, 0x82000E28);
GUEST_TITLE_DATA(kHeapVtable, 0x82000E38);
GUEST_TITLE_DATA(kEmptyText, 0x82000E3C);
GUEST_TITLE_DATA(kDescribeFormat, 0x82000E40);
GUEST_TITLE_DATA(kPathNameSkip, 0x82000E50);
GUEST_TITLE_DATA(kEntityQuote, 0x82000E58);
GUEST_TITLE_DATA(kEntityAmpersand, 0x82000E60);
// This text has four bytes before kEntityGreater, and that one four before kDataRootFormat, where
// the two rows above have eight each. A longer text written in place would run into the next.
GUEST_TITLE_DATA(kEntityLess, 0x82000E68);
GUEST_TITLE_DATA(kEntityGreater, 0x82000E6C);
GUEST_TITLE_DATA(kDataRootFormat, 0x82000E70);
GUEST_TITLE_DATA(kArraySourceFile, 0x82000E78);
GUEST_TITLE_DATA(kLanguageOptionText, 0x82000EBC);
GUEST_TITLE_DATA(kLinearHeapVtable, 0x82000EC8);
GUEST_TITLE_DATA(kUniqueNumberFormat, 0x82000ECC);
GUEST_TITLE_DATA(kObjectFileNameFormat, 0x82000ED4);
GUEST_TITLE_DATA(kObjectAltExtension, 0x82000EDC);
GUEST_TITLE_DATA(kObjectDirectoryFormat, 0x82000EE4);
GUEST_TITLE_DATA(kObjectFolderFormat, 0x82000EEC);
GUEST_TITLE_DATA(kGlobalHeapName, 0x82000EF0);
GUEST_TITLE_DATA(kTextElementVtable, 0x82000EF8);
GUEST_TITLE_DATA(kPathSeparators, 0x82000EFC);
// The getter for id 1 passes this address as the sort text and the next row as the name text.
// TypeTextLess compares sort texts; the name is stored in the type record and plays no part in
// that order.
GUEST_TITLE_DATA(kRootObjectSort, 0x82000F00);
GUEST_TITLE_DATA(kRootObjectName, 0x82000F08);
// kNoText takes the place of an address. The number and the last word tell which class and which
// of its two texts the row stands for: 391 is also the id in CoreClassA's type getter, so an id
// has to change in both places.
GUEST_REGISTRATION_LEAST_FORM(kCoreClassASort, kNoText, 391, kSort,
                              "registered as CoreClassA's sort text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for CoreClassA's sort text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kCoreClassAName, kNoText, 391, kName,
                              "registered as CoreClassA's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for CoreClassA's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
// What is registered here ends up in the record's sort_text, which TypeTextLess passes to
// StrCompare. It therefore bears on where objects of this class land in SortObjectsByTypeText, but
// not on the type table, which is ordered by id.
GUEST_REGISTRATION_LEAST_FORM(kCoreAuxSort, kNoText, 4, kSort,
                              "registered as CoreAux's sort text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for CoreAux's sort text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kCoreAuxName, kNoText, 4, kName,
                              "registered as CoreAux's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for CoreAux's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
// 650 is the highest id among the core classes' getters. When just these classes are registered,
// this record's pointer comes last in the sorted type table, after 391.
GUEST_REGISTRATION_LEAST_FORM(kLanguageTableSort, kNoText, 650, kSort,
                              "registered as LanguageTable's sort text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for LanguageTable's sort text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kLanguageTableName, kNoText, 650, kName,
                              "registered as LanguageTable's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for LanguageTable's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_TITLE_DATA(kCoreObjectSort, 0x82000F48);
GUEST_TITLE_DATA(kCoreObjectName, 0x82000F50);
// A class doesn't inherit these texts. TypeDescriptorInit takes word_a, word_b and flags from the
// parent but stores the name and sort text as passed, so CoreClassB and CoreClassC, registered
// under SharedBase, need texts of their own.
GUEST_REGISTRATION_LEAST_FORM(kSharedBaseSort, kNoText, 3, kSort,
                              "registered as SharedBase's sort text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for SharedBase's sort text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kSharedBaseName, kNoText, 3, kName,
                              "registered as SharedBase's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for SharedBase's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_TITLE_DATA(kRecordNameFormat, 0x82000FAC);
GUEST_REGISTRATION_LEAST_FORM(kClass170Sort, kNoText, 170, kSort,
                              "registered as Class170's sort text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for Class170's sort text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kClass170Name, kNoText, 170, kName,
                              "registered as Class170's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for Class170's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kCoreClassBSort, kNoText, 5, kSort,
                              "registered as CoreClassB's sort text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for CoreClassB's sort text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kCoreClassBName, kNoText, 5, kName,
                              "registered as CoreClassB's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for CoreClassB's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_TITLE_DATA(kPathFilterNameStop, 0x82000FE0);
GUEST_TITLE_DATA(kPathFilterEquals, 0x82000FE8);
GUEST_TITLE_DATA(kCoreClassCVtable, 0x82000FF0);
GUEST_REGISTRATION_LEAST_FORM(kClass239Sort, kNoText, 239, kSort,
                              "registered as Class239's sort text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for Class239's sort text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kClass239Name, kNoText, 239, kName,
                              "registered as Class239's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, but no address for Class239's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
GUEST_TITLE_DATA(kPathNameStop, 0x82001038);
GUEST_TITLE_DATA(kPathIndexStop, 0x8200103C);
// Goes into the type record as word_b, while kCoreClassCDirectory goes in as word_a: the order of
// the addresses is the reverse of the order of the arguments. A child type registered with zero
// for either word takes over CoreClassC's address for it.
GUEST_TITLE_DATA(kCoreClassCExtension, 0x82001040);
GUEST_TITLE_DATA(kCoreClassCSort, 0x82001044);
GUEST_TITLE_DATA(kCoreClassCDirectory, 0x82001050);
GUEST_TITLE_DATA(kCoreClassCName, 0x82001060);
GUEST_TITLE_DATA(kClass172Vtable, 0x82001070);
// Class172 has a name row and no sort row to match, since its getter is a companion getter that
// sets no sort text. Its id, 172, is next to that of CoreClassC, 171, the class the getter gives
// as its element.
GUEST_REGISTRATION_LEAST_FORM(kClass172Name, kNoText, 172, kName,
                              "registered as Class172's name text by its type getter (guest/core); the core runtime gives the name and sort texts of RootObject, CoreObject and CoreClassC, and Class172's sort text as 0, but no address for Class172's name text: registered as no text; searched by name, by the class's getter and id, and by the texts beside RootObject's and CoreClassC's: no description gives it");
// The six addresses from here to kLaneMask are multiples of 16, the alignment that PowerPC vector
// loads such as lvx work with. These loads ignore the low four address bits, so with an address
// like 0x82001734 they would still read from 0x82001730.
GUEST_TITLE_DATA(kMatrixParamVector, 0x82001730);
GUEST_TITLE_DATA(kStartDirection, 0x82001740);
GUEST_TITLE_DATA(kSignMask, 0x82001780);
GUEST_TITLE_DATA(kVectorComparePermute, 0x82001790);
GUEST_TITLE_DATA(kCornerMixControl, 0x820017A0);
GUEST_TITLE_DATA(kLaneMask, 0x820017C0);
GUEST_TITLE_DATA(kStaleHandleText, 0x82001990);
GUEST_TITLE_DATA(kUnnamedObjectText, 0x82001998);
GUEST_TITLE_DATA(kFloatMinusOne, 0x820019A4);
GUEST_TITLE_DATA(kSmoothStepC3, 0x820019A8);
GUEST_TITLE_DATA(kFloatTwo, 0x820019AC);
GUEST_TITLE_DATA(kMathConstInvAngleFactor, 0x820019B0);
GUEST_TITLE_DATA(kMathConstHeadingThreshold, 0x820019B8);
GUEST_TITLE_DATA(kMathConstHeadingWrap, 0x820019BC);
GUEST_TITLE_DATA(kRandomTripleScale, 0x820019C4);
GUEST_TITLE_DATA(kRandomScale, 0x820019C8);
GUEST_TITLE_DATA(kBoxEmptyMin, 0x820019CC);
// This and kRotateZxy are 16 bytes apart and both multiples of 16, so each can hold one whole
// vector. kBoxEmptyMin just above has four bytes, room for a single number.
GUEST_TITLE_DATA(kRotateYzx, 0x820019D0);
GUEST_TITLE_DATA(kRotateZxy, 0x820019E0);
GUEST_TITLE_DATA(kDepthOffsetScale1, 0x82001A34);
GUEST_TITLE_DATA(kDepthOffsetScale2, 0x82001A38);
GUEST_TITLE_DATA(kMathConstUnitToByte, 0x82001A3C);
GUEST_TITLE_DATA(kByteToUnit, 0x82001A40);
GUEST_TITLE_DATA(kRootClassAVtable, 0x82001BD8);
GUEST_TITLE_DATA(kLevelStep, 0x82001C9C);
GUEST_TITLE_DATA(kLogScale, 0x82001D08);
GUEST_TITLE_DATA(kDepthBias1, 0x82001D20);
GUEST_TITLE_DATA(kFacingThreshold, 0x82001DE0);
// Five rows from here to kWrapHigh step by four bytes, 0x82001F24 to 0x82001F34. An eight-byte
// read at one of the first four would take in its neighbour, so they have to be read as
// single-precision values.
GUEST_TITLE_DATA(kMathConstTolerance, 0x82001F24);
GUEST_TITLE_DATA(kReflection, 0x82001F28);
GUEST_TITLE_DATA(kWrapLow, 0x82001F2C);
GUEST_TITLE_DATA(kFullTurn, 0x82001F30);
GUEST_TITLE_DATA(kWrapHigh, 0x82001F34);
GUEST_TITLE_DATA(kClass42Vtable, 0x82002040);
GUEST_TITLE_DATA(kCubeDepthBias, 0x82002134);
GUEST_TITLE_DATA(kShapeInverseMass, 0x82002334);
GUEST_TITLE_DATA(kShapeParameterC, 0x82002338);
GUEST_TITLE_DATA(kFloatEpsilon, 0x820023FC);
GUEST_TITLE_DATA(kJointShort, 0x82002404);
GUEST_TITLE_DATA(kSphereVtable, 0x82002488);
GUEST_TITLE_DATA(kScreenVectorValue, 0x82002700);
GUEST_TITLE_DATA(kFloatFour, 0x8200275C);
// The digits in the name are the low digits of the address, as in the next row and in
// kRootVtable_820029B4, where all eight are given. An address can't be changed in such a row
// without making the name false.
GUEST_TITLE_DATA(kFloat2944, 0x82002944);
GUEST_TITLE_DATA(kFloat2948, 0x82002948);
GUEST_TITLE_DATA(kCubeNear, 0x8200294C);
GUEST_TITLE_DATA(kRootVtable_820029B4, 0x820029B4);
GUEST_TITLE_DATA(kSmallRecordAVtable, 0x82002A08);
GUEST_TITLE_DATA(kDepthBias2, 0x820032D0);
GUEST_TITLE_DATA(kBoxHigh, 0x82003304);
GUEST_TITLE_DATA(kMathConstFarDistance, 0x82003308);
GUEST_TITLE_DATA(kRangeBound, 0x82003650);
GUEST_TITLE_DATA(kBoxVtable, 0x82003BA0);
GUEST_TITLE_DATA(kFarPlaneFactor, 0x82004174);
GUEST_TITLE_DATA(kCubeAngle, 0x82004444);
GUEST_TITLE_DATA(kClass644Vtable, 0x82004680);
GUEST_TITLE_DATA(kPitchBase, 0x820049F8);
GUEST_TITLE_DATA(kMatrixScale, 0x82004F94);
GUEST_TITLE_DATA(kDefaultRange, 0x820051C0);
GUEST_TITLE_DATA(kFlatDamping, 0x820052EC);
GUEST_TITLE_DATA(kMathConstApproachTriangle, 0x820052F0);
GUEST_TITLE_DATA(kPeriodB, 0x8200629C);
GUEST_TITLE_DATA(kElementScale, 0x82008720);  // 16-byte vector
GUEST_TITLE_DATA(kTagObjectVtable, 0x82008DE8);
GUEST_TITLE_DATA(kTrackedElementVtable, 0x8200AC90);
GUEST_TITLE_DATA(kSteerC2, 0x82013970);
// The addresses jump here from 0x82013970 to 0x82410C90. The guest functions of types.cpp lie in
// the gap, at 0x82090220 to 0x820E65C0, and the globals that file writes lie above it.
GUEST_TITLE_DATA(kBuildTextAWord, 0x82410C90);
GUEST_TITLE_DATA(kBuildTimeTextWord, 0x82410C94);
// The next row is 0x404 bytes on, which is 257 words of four bytes. Reading past that runs into
// kBuildTextBWord.
GUEST_TITLE_DATA(kNameCrcTable, 0x82410C98);
GUEST_TITLE_DATA(kBuildTextBWord, 0x8241109C);
GUEST_TITLE_DATA(kMasterGain, 0x824110A0);
GUEST_TITLE_DATA(kChannelWorkers, 0x824110A4);
GUEST_TITLE_DATA(kViewSettingWordB, 0x824110AC);
GUEST_TITLE_DATA(kViewSettingWordC, 0x824110B0);
GUEST_TITLE_DATA(kViewSettingByteB, 0x824110B4);
// An odd address, one byte after kViewSettingByteB, so both have to be accessed as single bytes. A
// wider write to either one would change other data as well.
GUEST_TITLE_DATA(kVibrationEnabled, 0x824110B5);
GUEST_TITLE_DATA(kFramePeriod, 0x824114A8);
GUEST_TITLE_DATA(kControlCodeMap, 0x82411598);
GUEST_TITLE_DATA(kFrameCounter, 0x82411678);
GUEST_TITLE_DATA(kFrameWidth, 0x824127E4);
GUEST_TITLE_DATA(kFrameHeight, 0x824127E8);
GUEST_TITLE_DATA(kScriptRunMode, 0x82419340);
GUEST_TITLE_DATA(kIdentityWords, 0x8241934C);
GUEST_TITLE_DATA(kPlayerSlotTable, 0x82419360);
GUEST_TITLE_DATA(kPadOwner, 0x82419364);
GUEST_TITLE_DATA(kIdHash, 0x8241FF00);
// Holds pointers to type records, four bytes each. The 0xC80 bytes up to kObjectLists make room
// for 3200 / 4 = 800 pointers; one more would overwrite the word at kObjectLists.
GUEST_TITLE_DATA(kTypeTable, 0x8243D7C0);
// A single word, since kTypeCount follows four bytes later. It has room for one guest address, not
// for a list stored in place.
GUEST_TITLE_DATA(kObjectLists, 0x8243E440);
// Does double duty: it is the number of registered types, and also the index at which RegisterType
// puts the next record in the pool and the next pointer in the table.
GUEST_TITLE_DATA(kTypeCount, 0x8243E444);
// Must be written as one byte, as RegisterType and FindTypeById do. Three further named globals
// occupy the next three bytes, 0x8243E449 to 0x8243E44B, and a word-sized write here would wipe
// them.
GUEST_TITLE_DATA(kTypeTableSorted, 0x8243E448);
GUEST_TITLE_DATA(kSessionSwitchRequest, 0x8243E449);
GUEST_TITLE_DATA(kLastSessionSwitched, 0x8243E44A);
GUEST_TITLE_DATA(kScriptRequest, 0x8243E44B);
GUEST_TITLE_DATA(kLaunchText, 0x8243E44C);
GUEST_TITLE_DATA(kSeededCounter, 0x8243E450);
GUEST_TITLE_DATA(kLanguageTableInUse, 0x8243E454);
// One byte at an odd address, directly before kSweepVeto at 0x8243E45C. A halfword access here
// would reach into that neighbour.
GUEST_TITLE_DATA(kReadFailure, 0x8243E45B);
GUEST_TITLE_DATA(kSweepVeto, 0x8243E45C);
GUEST_TITLE_DATA(kLanguageIndex, 0x8243E460);
GUEST_TITLE_DATA(kLanguageValue, 0x8243E464);
GUEST_TITLE_DATA(kHandleCursor, 0x8243E468);
GUEST_TITLE_DATA(kHeapListHead, 0x8243E46C);
GUEST_TITLE_DATA(kThreadObjectRing, 0x8243E470);
GUEST_TITLE_DATA(kShutdownRequest, 0x8243E480);
GUEST_TITLE_DATA(kReadFailureHandler, 0x8243E484);
GUEST_TITLE_DATA(kSystemListener, 0x8243E48C);
// One of eleven words that the type getters name as their cache. They are scattered from here to
// kCoreObjectType at 0x8243EDAC and don't follow the order of the ids, so one can't be computed
// from another.
GUEST_TITLE_DATA(kLanguageTableType, 0x8243E4A0);
GUEST_TITLE_DATA(kCoreAuxType, 0x8243E4A4);
GUEST_TITLE_DATA(kRootObjectType, 0x8243E4A8);
GUEST_TITLE_DATA(kCoreClassBType, 0x8243E4AC);
GUEST_TITLE_DATA(kTickPeriod, 0x8243E4B0);
GUEST_TITLE_DATA(kStreamSlots, 0x8243E4C8);
GUEST_TITLE_DATA(kClass239Type, 0x8243EBF0);
GUEST_TITLE_DATA(kSeededSeed, 0x8243EC04);
GUEST_TITLE_DATA(kDataRoot, 0x8243EC08);
GUEST_TITLE_DATA(kCoreClassAType, 0x8243ED3C);
GUEST_TITLE_DATA(kClass172Type, 0x8243ED50);
GUEST_TITLE_DATA(kClass170Type, 0x8243ED54);
GUEST_TITLE_DATA(kBuildTimeNumber, 0x8243ED58);
GUEST_TITLE_DATA(kSharedBaseType, 0x8243ED60);
GUEST_TITLE_DATA(kGlobalHeapPointer, 0x8243ED64);
GUEST_TITLE_DATA(kCoreClassCType, 0x8243ED78);
GUEST_TITLE_DATA(kCoreObjectType, 0x8243EDAC);
// The next named address is 0x100 bytes on, so whatever is stored here must end within 256 bytes,
// a text with its terminator included, or it overwrites kMainThreadId.
GUEST_TITLE_DATA(kAltRoot, 0x8243EDB0);
GUEST_TITLE_DATA(kMainThreadId, 0x8243EEB0);
GUEST_TITLE_DATA(kMainThreadGuard, 0x8243EEB4);
GUEST_TITLE_DATA(kTimeCounter, 0x8243EEB8);
GUEST_TITLE_DATA(kTimeSeed, 0x8243EEBC);
GUEST_TITLE_DATA(kTimeGuard, 0x8243EEC0);
// The lock has 0x1C bytes, 28, before its guard word at 0x8243EEE0. kHeapListLock and kStreamLock
// have the same layout, and each guard is followed at once by the next object, so a lock that took
// more room would change its own guard.
GUEST_TITLE_DATA(kIdLock, 0x8243EEC4);
GUEST_TITLE_DATA(kIdLockGuard, 0x8243EEE0);
GUEST_TITLE_DATA(kHeapListLock, 0x8243EEE4);
GUEST_TITLE_DATA(kHeapListLockGuard, 0x8243EF00);
GUEST_TITLE_DATA(kStreamLock, 0x8243EF04);
GUEST_TITLE_DATA(kStreamLockGuard, 0x8243EF20);
// An object here has 0x9C bytes, 156, before kGlobalHeapArena begins, and the arena has 0x3C, 60,
// before kGlobalHeapGuard. A structure mapped onto either address must keep within that size.
GUEST_TITLE_DATA(kGlobalHeap, 0x8243EF24);
GUEST_TITLE_DATA(kGlobalHeapArena, 0x8243EFC0);
GUEST_TITLE_DATA(kGlobalHeapGuard, 0x8243EFFC);
// Type records lie here in registration order and don't move afterwards; sorting moves the
// pointers in kTypeTable. The 35200 bytes up to kTypePoolGuard are 800 times 44, and 44 bytes are
// the eleven words that TypeDescriptorInit sets, which agrees with the 800 pointers the table has
// room for.
GUEST_TITLE_DATA(kTypePool, 0x8243F000);
// Bit 0 tells RegisterType that the pool has been cleared and its exit routine registered. The
// other bits are kept when it is set. Clearing bit 0 while types are registered would make the
// next registration zero their records.
GUEST_TITLE_DATA(kTypePoolGuard, 0x82447980);
GUEST_TITLE_DATA(kSwapParameters, 0x82447994);
GUEST_TITLE_DATA(kFrontBufferTextures, 0x824479B0);
GUEST_TITLE_DATA(kFrameSurfaceColour, 0x82447A18);
GUEST_TITLE_DATA(kFrameSurfaceDepth, 0x82447A48);
GUEST_TITLE_DATA(kBuiltinTextureC, 0x82447D3C);
GUEST_TITLE_DATA(kBuiltinTextureB, 0x8244A724);
GUEST_TITLE_DATA(kAudioQueryRecord, 0x8244B7B8);
GUEST_TITLE_DATA(kBuiltinTextureA, 0x8244B7BC);
// There are 0x100 bytes here before kPadRecords. An index into this area has to be limited so that
// index times entry size, plus the entry itself, stays within 256.
GUEST_TITLE_DATA(kSlotNames, 0x8244BB28);
GUEST_TITLE_DATA(kPadRecords, 0x8244BC28);
GUEST_TITLE_DATA(kOwnerTable, 0x8244DD4C);
GUEST_TITLE_DATA(kVoiceCount, 0x8244DD7C);
GUEST_TITLE_DATA(kSlotTable, 0x8244DD80);
GUEST_TITLE_DATA(kViewSettingWordA, 0x8244DD8C);
// The next row is the byte directly after this one, and kViewSettingWordD begins at the next
// multiple of four. Both byte settings need single-byte writes, or one changes the other.
GUEST_TITLE_DATA(kViewSettingByteA, 0x8244DD90);
GUEST_TITLE_DATA(kViewSettingByteC, 0x8244DD91);
GUEST_TITLE_DATA(kViewSettingWordD, 0x8244DD94);
GUEST_TITLE_DATA(kCallbackRingHead, 0x8244DD98);
GUEST_TITLE_DATA(kCameraSettings, 0x8244DD9C);
GUEST_TITLE_DATA(kScreenRectByte, 0x8244DDA0);
GUEST_TITLE_DATA(kPlatformBusyWord, 0x8244DDA4);
GUEST_TITLE_DATA(kCurrentStopwatch, 0x8244DDA8);
GUEST_TITLE_DATA(kMovieInterruptCount, 0x8244DDB4);
GUEST_TITLE_DATA(kFlaggedEntries, 0x8244DDBC);
GUEST_TITLE_DATA(kPendingRingHead, 0x8244DDC0);
GUEST_TITLE_DATA(kAllSuspended, 0x8244DDCC);
GUEST_TITLE_DATA(kSingletonHolder, 0x8244DDD0);
GUEST_TITLE_DATA(kBoxStatus, 0x8244DDD4);
GUEST_TITLE_DATA(kBoxPressed, 0x8244DDD8);
GUEST_TITLE_DATA(kSignInArgument, 0x8244DDE0);
// Sits in the last byte before kActiveUserIndex at 0x8244DDE4. An access wider than a byte would
// take in part of that global.
GUEST_TITLE_DATA(kCountdownActive, 0x8244DDE3);
GUEST_TITLE_DATA(kActiveUserIndex, 0x8244DDE4);
GUEST_TITLE_DATA(kSlotNameMask, 0x8244DDE8);
// Shares a halfword with kGammaDirty at 0x8244DDF7, so the two flags have to be set and cleared
// byte by byte.
GUEST_TITLE_DATA(kFrontEndFlag, 0x8244DDF6);
GUEST_TITLE_DATA(kGammaDirty, 0x8244DDF7);
GUEST_TITLE_DATA(kFrameRenderTextureA, 0x8244DE04);
GUEST_TITLE_DATA(kFrameRenderTextureB, 0x8244DE08);
GUEST_TITLE_DATA(kGlobalContext, 0x8244DE8C);
GUEST_TITLE_DATA(kProxyRingHead, 0x8244DE98);
GUEST_TITLE_DATA(kRegistryPool, 0x8244DE9C);
GUEST_TITLE_DATA(kListHead, 0x8244DEA0);
GUEST_TITLE_DATA(kSceneServices, 0x8244DEA4);
GUEST_TITLE_DATA(kGlobalRing, 0x8244DEA8);
GUEST_TITLE_DATA(kScreenTextureA, 0x8244DEB8);
GUEST_TITLE_DATA(kScreenTextureB, 0x8244DEBC);
GUEST_TITLE_DATA(kAudioEngine, 0x8244DEC0);
GUEST_TITLE_DATA(kMasteringVoice, 0x8244DEC4);
GUEST_TITLE_DATA(kShutdownWord, 0x8244DF6C);
GUEST_TITLE_DATA(kGraphicsDevice, 0x8244DF70);
GUEST_TITLE_DATA(kFrontBufferIndex, 0x8244DF7C);
GUEST_TITLE_DATA(kSuspensionTable, 0x8244E238);
GUEST_TITLE_DATA(kControlOptionsA, 0x8244FC88);
GUEST_TITLE_DATA(kSubmixChannelRecords, 0x82450938);
GUEST_TITLE_DATA(kCountdownRemaining, 0x82451D8C);
GUEST_TITLE_DATA(kJobs, 0x82451DA4);
GUEST_TITLE_DATA(kRecordAllocator, 0x82451EC8);
GUEST_TITLE_DATA(kTicksPerFrame, 0x824B4C40);
GUEST_TITLE_DATA(kPadStateBlocksB, 0x824B4C48);
GUEST_TITLE_DATA(kControlOptionsB, 0x824B6D58);
GUEST_TITLE_DATA(kSubmixEntries, 0x824B79E0);
GUEST_TITLE_DATA(kObjectHeap, 0x824B882C);
GUEST_TITLE_DATA(kGlobalStateRecord, 0x824B8C88);
GUEST_TITLE_DATA(kStripeSections, 0x824B8F68);
GUEST_TITLE_DATA(kStreamSet, 0x824B96DC);
GUEST_TITLE_DATA(kRecords, 0x824BA5C8);
GUEST_TITLE_DATA(kControllerStates, 0x824BACD0);
GUEST_TITLE_DATA(kTreeNodeHeap, 0x824BD33C);
GUEST_TITLE_DATA(kContactRecordAllocator, 0x824BD364);
GUEST_TITLE_DATA(kGlobalRingSorted, 0x824CF6F4);
GUEST_TITLE_DATA(kLaunchData, 0x824F9378);
GUEST_TITLE_DATA(kRegisteredEntryRing, 0x824FA3A0);
GUEST_TITLE_DATA(kGameObject, 0x824FA3AC);
GUEST_TITLE_DATA(kCurrentSession, 0x824FA3B0);
GUEST_TITLE_DATA(kMemoryConfig, 0x824FA3B8);
GUEST_TITLE_DATA(kHeldManagerObject, 0x824FA3C0);
GUEST_TITLE_DATA(kGlobalStateObject, 0x824FA3C4);
GUEST_TITLE_DATA(kPendingBatchCount, 0x824FA3C8);
GUEST_TITLE_DATA(kSessionHeapSlot, 0x824FA3CC);
GUEST_TITLE_DATA(kNetModeWord, 0x824FA3D4);
// Eight bytes lie between this address and kCineManagerIndex, room for two four-byte words. An
// index of 2 would already hit the index global itself.
GUEST_TITLE_DATA(kCineManagers, 0x824FA3E8);
GUEST_TITLE_DATA(kCineManagerIndex, 0x824FA3F0);
GUEST_TITLE_DATA(kCameraStacks, 0x824FA410);
GUEST_TITLE_DATA(kIdentityPair, 0x824FA45C);
GUEST_TITLE_DATA(kWorldTimeStep, 0x824FA83C);
GUEST_TITLE_DATA(kWaitScreenSource, 0x824FA860);
GUEST_TITLE_DATA(kPendingEventBatch, 0x824FDA68);
GUEST_TITLE_DATA(kGlobalPeerId, 0x824FE71C);
GUEST_TITLE_DATA(kMainCameraView, 0x825D0570);
GUEST_TITLE_DATA(kRegistryTable, 0x825E6520);
GUEST_TITLE_DATA(kNetworkMode, 0x825E6524);
GUEST_TITLE_DATA(kLiveNetConfig, 0x825E6534);
GUEST_TITLE_DATA(kCurrentSessionId, 0x825E65A0);

}  // namespace corvale::guest::core::title

// Title data that the core runtime reads at fixed guest addresses, and the
// guest globals it keeps its state in. The values come with the player's
// title image; code names them only through these constants.
namespace corvale::guest::core::title {

// Single-precision capacity factors of the arena kinds.
inline constexpr u32 kLinearArenaFactor = guest::core::title::kFloatOne;

// Per-language texts, by title language index 0-11.
inline constexpr u32 kLanguageOptionNames[12] = {0x82000B2C, 0x82000B24, 0x82000B1C, 0x82000B14,
                                                 0x82000B0C, 0x82000B04, 0x82000AFC, 0x82000AF4,
                                                 0x82000AE8, 0x82000AE0, 0x82000AD8, 0x82000AD0};
// The addresses go down by four as the index goes up, so entry i is 0x82000B60 - 4 * i; entry 11
// is 0x82000B60 - 0x2C = 0x82000B34. Each text has four bytes including its terminator. The index
// isn't checked here, so a caller must keep it within 0-11.
inline constexpr u32 kLanguagePathTexts[12] = {0x82000B60, 0x82000B5C, 0x82000B58, 0x82000B54,
                                               0x82000B50, 0x82000B4C, 0x82000B48, 0x82000B44,
                                               0x82000B40, 0x82000B3C, 0x82000B38, 0x82000B34};
// Entries 0 and 8-11 hold the same addresses as kLanguageOptionNames, and entries 1-7 point to
// texts of their own. Changing one of the shared texts in guest memory therefore shows through
// both tables.
inline constexpr u32 kLanguageAltNames[12] = {0x82000B2C, 0x82000BA0, 0x82000B94, 0x82000B8C,
                                              0x82000B80, 0x82000B74, 0x82000B6C, 0x82000B64,
                                              0x82000AE8, 0x82000AE0, 0x82000AD8, 0x82000AD0};

}  // namespace corvale::guest::core::title

// Guest globals of the heap list and the global heap.
namespace corvale::guest::core::globals {

}  // namespace corvale::guest::core::globals

// Guest globals of the platform wrappers, the launch text and the request flags.
namespace corvale::guest::core::globals {

}  // namespace corvale::guest::core::globals

#pragma once

// Title data that the script layer reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/registration_data.h"
#include "guest/kit/routine.h"
#include "guest/render/title_data.h"

namespace corvale::guest::script::title {

GUEST_TITLE_DATA(kTickCount, 0x82000180);
GUEST_TITLE_DATA(kInfixText, 0x82000C90);
GUEST_TITLE_DATA(kUnknownName, 0x82000FEC);
// The heading wrap's upper bound (half a turn), beside its lower bound and
// period (core's kMathConstHeadingThreshold and kMathConstHeadingWrap); the
// turn wrap's bound is core's kWrapHigh, another constant.
inline constexpr u32 kHeadingWrapHigh = guest::render::title::kDefinitionWrap;
GUEST_TITLE_DATA(kDefaultName, 0x82001EA0);
GUEST_TITLE_DATA(kClass7ABC85D2Vtable, 0x820172A0);
// The composite records' base table (Class132's), which its constructor stores.
GUEST_TITLE_DATA(kClass132Vtable, 0x82011610);
// World entity components: the snapshot's motion test scale, the motion
// step's squared-distance threshold and the path height's two weights.
GUEST_TITLE_DATA(kMotionTestScale, 0x8200BF0C);
GUEST_TITLE_DATA(kMoveThreshold, 0x8200BF4C);
GUEST_TITLE_DATA(kPathHeightPull, 0x8200BF50);
GUEST_TITLE_DATA(kPathHeightKeep, 0x8200BF54);
GUEST_TITLE_DATA(kRampTicksPerUnit, 0x820066F0);
GUEST_TITLE_DATA(kPeriodA, 0x8200793C);
GUEST_TITLE_DATA(kHighestPitch, 0x82008870);
GUEST_TITLE_DATA(kChildSeparator, 0x82008C6C);
GUEST_TITLE_DATA(kLazyTypedSlotName, 0x82008DD4);
GUEST_TITLE_DATA(kPhaseEndMessage, 0x82008DDC);
GUEST_TITLE_DATA(kFloatMemberObjectAVtable, 0x82008DF8);
GUEST_TITLE_DATA(kDefaultArgumentText, 0x82009050);
GUEST_TITLE_DATA(kCloseEmptyText, 0x82009078);
GUEST_TITLE_DATA(kCloseText, 0x8200907C);
GUEST_TITLE_DATA(kOpenText, 0x82009080);
GUEST_TITLE_DATA(kFloatMemberObjectBVtable, 0x82009088);
GUEST_TITLE_DATA(kSessionMembersVtable, 0x820090D0);
GUEST_TITLE_DATA(kPlatformQueryText, 0x82009118);
GUEST_TITLE_DATA(kFirstNotice, 0x82009164);
GUEST_TITLE_DATA(kSecondNotice, 0x82009210);
GUEST_TITLE_DATA(kSlotPadMessage, 0x8200921C);
GUEST_TITLE_DATA(kSlotMessage, 0x82009228);
GUEST_TITLE_DATA(kPresenceMessage, 0x82009240);
GUEST_TITLE_DATA(kNotFoundReply, 0x8200924C);
GUEST_TITLE_DATA(kOwnerMessage, 0x82009258);
GUEST_TITLE_DATA(kOwnershipMessage, 0x82009264);
GUEST_TITLE_DATA(kSlotStateMessage, 0x82009288);
GUEST_TITLE_DATA(kSlotPingMessage, 0x82009294);
GUEST_TITLE_DATA(kFlagMessage, 0x82009234);
GUEST_TITLE_DATA(kWordMessageB, 0x82009270);
GUEST_TITLE_DATA(kWordMessageC, 0x8200927C);
GUEST_TITLE_DATA(kFlagPairMessage, 0x820092A0);
GUEST_TITLE_DATA(kReseedMessage, 0x820092AC);
GUEST_TITLE_DATA(kEmptyMessage, 0x820092B8);
GUEST_TITLE_DATA(kClass495Vtable, 0x820092C8);
GUEST_TITLE_DATA(kClass437Vtable, 0x82009320);
GUEST_TITLE_DATA(kOwnedMemberObjectVtable, 0x82009378);
GUEST_TITLE_DATA(kOwnedArrayObjectVtable, 0x820093C0);
GUEST_TITLE_DATA(kStaticObjectVtable, 0x82009408);
GUEST_TITLE_DATA(kClass513Default, 0x82009448);
GUEST_TITLE_DATA(kSizedBoxSignMask, 0x82008770);  // 16 bytes
GUEST_TITLE_DATA(kFloatMemberObjectCVtable, 0x82009450);
GUEST_TITLE_DATA(kCameraStackVtable, 0x82009498);
GUEST_TITLE_DATA(kDisabledMarker, 0x82009550);
GUEST_TITLE_DATA(kLinkedNodeVtable, 0x820097D8);
GUEST_TITLE_DATA(kGameStateFormat, 0x8200999C);
GUEST_TITLE_DATA(kLaunchOptionB, 0x820099B0);
GUEST_TITLE_DATA(kLaunchOptionA, 0x820099B8);
GUEST_TITLE_DATA(kParameterFormat, 0x82009AB8);
GUEST_TITLE_DATA(kSlotFormat, 0x82009AC4);
GUEST_TITLE_DATA(kFlagFormat, 0x82009AD0);
GUEST_TITLE_DATA(kFlagTextFormat, 0x82009EDC);
GUEST_TITLE_DATA(kFlagSetText, 0x82009EE4);
GUEST_TITLE_DATA(kFloatFormat, 0x8200A054);
GUEST_TITLE_DATA(kDurationText, 0x8200A0D0);
GUEST_TITLE_DATA(kClass649Vtable, 0x8200A158);
GUEST_TITLE_DATA(kPlaceholderText, 0x8200A348);
GUEST_TITLE_DATA(kKeyedObjectVtable, 0x8200A368);
GUEST_TITLE_DATA(kServiceVtable, 0x8200A3D4);
GUEST_TITLE_DATA(kManagerVtable, 0x8200A3EC);
GUEST_TITLE_DATA(kLowestPitch, 0x8200A460);
GUEST_TITLE_DATA(kPairedKeyObjectVtable, 0x8200A470);
GUEST_TITLE_DATA(kKeyPairMessage, 0x8200A488);
GUEST_TITLE_DATA(kElementArrayHolderVtable, 0x8200A528);
GUEST_TITLE_DATA(kMemoryConfigVtable, 0x8200A690);
GUEST_TITLE_DATA(kSlotFileFormat, 0x8200A6C4);
GUEST_TITLE_DATA(kWordExtraText, 0x8200A6D0);
GUEST_TITLE_DATA(kParamObjectVtable, 0x8200AA04);
GUEST_TITLE_DATA(kMatrixSnapshotVtable, 0x8200AA10);
GUEST_TITLE_DATA(kCineElementVtable, 0x8200AB28);
GUEST_TITLE_DATA(kHandleNameFormat, 0x8200BF90);
GUEST_TITLE_DATA(kKeyedSourceSetVtable, 0x8200AC10);
GUEST_TITLE_DATA(kKeyedSourceHostVtable, 0x8200AC48);
GUEST_TITLE_DATA(kElementRefVtable, 0x8200D490);
GUEST_TITLE_DATA(kRefHolderVtable, 0x8200D4C4);
GUEST_TITLE_DATA(kRefRecordEVtable, 0x8200D988);
GUEST_TITLE_DATA(kRefRecordCVtable, 0x8200D9D8);
GUEST_TITLE_DATA(kClass55D40D7CVtable, 0x8200E094);
GUEST_TITLE_DATA(kElementRefSeparator, 0x82010544);
GUEST_TITLE_DATA(kRefSlotVtable, 0x82010548);
GUEST_TITLE_DATA(kTrackingRateScale, 0x82010594);  // a tracked height's rate per unit of gap
GUEST_TITLE_DATA(kOwnedRefKindVtable, 0x82010848);
// The fixed text that parameter-bearing nodes show for their constant selection.
GUEST_TITLE_DATA(kNodeFixedSelectionText, 0x82011BF4);
// Class240, Class229 and Class364: their vtables and the texts and formats
// of their describes.
GUEST_TITLE_DATA(kClass240Vtable, 0x82013D88);
GUEST_TITLE_DATA(kClass229Vtable, 0x82013E30);
GUEST_TITLE_DATA(kClass364Vtable, 0x82014410);

// Class240's kind text (a kind is set), and the texts Class240 and Class229
// share: the holder's opening, the exclusive-flag format (one text) with its
// two texts, and the shown-flag text of the value format.
GUEST_TITLE_DATA(kClass240KindText, 0x82013E2C);
GUEST_TITLE_DATA(kHolderOpenText, 0x82013E20);
GUEST_TITLE_DATA(kExclusiveFlagFormat, 0x82013E00);
GUEST_TITLE_DATA(kExclusiveFlagSetText, 0x82013E18);
GUEST_TITLE_DATA(kExclusiveFlagClearText, 0x82013E10);
GUEST_TITLE_DATA(kShownFlagText, 0x82013DF4);

// Class229's flag format (one text) and its text, and its five kind texts
// (kind 3 is the empty text).
GUEST_TITLE_DATA(kClass229FlagFormat, 0x82013EAC);
GUEST_TITLE_DATA(kClass229FlagText, 0x82013EBC);
GUEST_TITLE_DATA(kClass229Kind0Text, 0x82013E9C);
GUEST_TITLE_DATA(kClass229Kind1Text, 0x82013EA0);
GUEST_TITLE_DATA(kClass229Kind2Text, 0x82013EA4);
GUEST_TITLE_DATA(kClass229Kind4Text, 0x82013EA8);

// Class364's flag texts (set, clear) and its closing format (one text).
GUEST_TITLE_DATA(kClass364FlagSetText, 0x82014088);
GUEST_TITLE_DATA(kClass364FlagClearText, 0x82000CFC);
GUEST_TITLE_DATA(kClass364ClosingFormat, 0x8201407C);
GUEST_TITLE_DATA(kCineManagerVtable, 0x820110C8);
// The channel description's format: the channel's name and its entry's text.
GUEST_TITLE_DATA(kChannelTextPattern, 0x8200DD1C);
// The registry start's launch options, the values the mode option is compared
// with and the texts of the registry's entry.
GUEST_TITLE_DATA(kEntryNameFormat, 0x8200DD24);
GUEST_TITLE_DATA(kFullStartOption, 0x8200DD2C);
GUEST_TITLE_DATA(kShortStartOption, 0x8200DD34);
GUEST_TITLE_DATA(kModeValue1, 0x8200DD3C);
GUEST_TITLE_DATA(kModeValue3, 0x8200DD48);
GUEST_TITLE_DATA(kModeValue2, 0x8200DD50);
GUEST_TITLE_DATA(kModeOption, 0x8200DD54);
GUEST_TITLE_DATA(kSlotCounterOption, 0x8200DD60);
GUEST_TITLE_DATA(kRefHolderOpVtable, 0x820116A8);
GUEST_TITLE_DATA(kClass592Vtable, 0x82011838);
GUEST_TITLE_DATA(kClass165Vtable, 0x8200E2D0);
GUEST_TITLE_DATA(kElementRefLabel, 0x820107D4);
GUEST_TITLE_DATA(kNamedRefFormat, 0x8200FD54);  // a named reference's element reference text
GUEST_TITLE_DATA(kTimedNodeVtable, 0x820171E8);
GUEST_TITLE_DATA(kGameSessionWordB, 0x82017E54);
GUEST_TITLE_DATA(kGameSessionWordA, 0x82017E58);
GUEST_TITLE_DATA(kCameraTypeHandlers, 0x82419324);
GUEST_TITLE_DATA(kTimeStep, 0x82419348);
GUEST_TITLE_DATA(kSlotCounter, 0x82419354);
GUEST_TITLE_DATA(kSingleView, 0x82419358);
GUEST_TITLE_DATA(kCameraOwnerWord, 0x8244DD84);
GUEST_TITLE_DATA(kWorldPassCallback, 0x8244DDC8);
GUEST_TITLE_DATA(kStateByte, 0x8244DDCE);
// 1 while a frame is drawn at once for an op, else 0.
GUEST_TITLE_DATA(kOffscreenDrawFlag, 0x8244DDE2);
GUEST_TITLE_DATA(kGameMode, 0x8244DE84);
GUEST_TITLE_DATA(kPlatformFlags, 0x8244E9C0);
GUEST_TITLE_DATA(kTickTable, 0x824BB4E8);
GUEST_TITLE_DATA(kPadVibrationLevels, 0x824BB504);  // f32 per pad state block
GUEST_TITLE_DATA(kFlaggedObjectArray, 0x824F5058);
GUEST_TITLE_DATA(kWorldObjectTable, 0x824F93F8);
GUEST_TITLE_DATA(kGlobalCameraRecord, 0x824FA398);  // a camera record, or 0
GUEST_TITLE_DATA(kAutoCameraGate, 0x824FA39C);
GUEST_TITLE_DATA(kRegisteredObjects, 0x824FA3A4);
GUEST_TITLE_DATA(kScriptFrameStackHead, 0x824FA3A8);
// The five camera stacks (18912 bytes each) and the word behind them whose
// bit 0 says they have been built.
GUEST_TITLE_DATA(kCameraStackArray, 0x825CF3A0);
GUEST_TITLE_DATA(kCameraStackArrayBuilt, 0x825E6500);
// The lower limit of tilt plus tilt offset of the orbit camera.
GUEST_TITLE_DATA(kOrbitTiltFloor, 0x82014F98);
GUEST_TITLE_DATA(kClass520Vtable, 0x820147C8);
GUEST_TITLE_DATA(kGameServices, 0x824FA3BC);
GUEST_TITLE_DATA(kLocalParticipant, 0x824FA3D0);
GUEST_TITLE_DATA(kNetModeByte, 0x824FA3D7);
// The state query message's table, which the query stores at its +0: no
// address is known, so the query is built without one (0).
GUEST_TITLE_DATA_LEAST_FORM(kStateQueryVtable, 0,
                            "stored by the state query (0x821A1FE8) into the message it builds; the element record helpers say only that it is a title-image table, and the multiple-inheritance script classes give the message's read side (GlobalStateMessage::ReadAndApply) without its table; searched by name (StateQueryMessage, GlobalStateMessage), by the message's fields (+4, +8, +12/+16, +20..+35, +36) and by the registry's message tables and type records: its address is given nowhere");
// The class tables of the records that the typed registry's message
// factories of codes 5, 12, 13, 25, 26, 27 and 29 place in a reader's arena:
// no address is known, so each record is placed without one (0), and the
// registry's reader does not read a message that has none.
GUEST_TITLE_DATA_LEAST_FORM(kNamedMessageVtable, 0,
                            "stored by the named message's factory (0x821A25A0, code 5) into the message it places; the session message handlers give the message's fields (64 bytes: an empty name, +44, +48, +52, +60) and the element record helpers its packer 0x821A2628, neither the table; searched by name (NamedMessage), by the type-slot getter 0x822078B0 and its record, by the packer and by the registry's message tables and type records: its address is given nowhere");
GUEST_TITLE_DATA_LEAST_FORM(kPlacedRecordAVtable, 0,
                            "stored by the block-placed record A's placement (0x8219C830, code 29); the element record helpers say only that each block-placed record has a three-slot table of the title image; searched by name (PlacedRecordA), by the type-slot getter 0x82204D90 and its record and by the three-slot tables of the records the script classes name: its address is given nowhere");
GUEST_TITLE_DATA_LEAST_FORM(kPlacedRecordBVtable, 0,
                            "stored by the block-placed record B's placement (0x8219C898, code 12); the element record helpers say only that each block-placed record has a three-slot table of the title image; searched by name (PlacedRecordB), by the type-slot getter 0x82204DF0 and its record and by the three-slot tables of the records the script classes name: its address is given nowhere");
GUEST_TITLE_DATA_LEAST_FORM(kPlacedRecordCVtable, 0,
                            "stored by the block-placed record C's placement (0x8219C8F8, code 13); the element record helpers say only that each block-placed record has a three-slot table of the title image; searched by name (PlacedRecordC), by the type-slot getter 0x82204E48 and its record and by the three-slot tables of the records the script classes name: its address is given nowhere");
GUEST_TITLE_DATA_LEAST_FORM(kPlacedRecordDVtable, 0,
                            "stored by the block-placed record D's placement (0x8219C958, code 27); the element record helpers say only that each block-placed record has a three-slot table of the title image; searched by name (PlacedRecordD), by the type-slot getter 0x82204EA8 and its record and by the three-slot tables of the records the script classes name: its address is given nowhere");
GUEST_TITLE_DATA_LEAST_FORM(kArenaRecordAVtable, 0,
                            "stored by the arena record A's constructor (0x821A17A0, code 25); the element record helpers say only that each arena record has a title-image table per kind, and give its packer 0x821A17E0 as a virtual of the message classes without the table; searched by name (CreateRecordA), by the type-slot getter 0x82207768 and its record, by the packer and by the registry's message tables: its address is given nowhere");
GUEST_TITLE_DATA_LEAST_FORM(kArenaRecordBVtable, 0,
                            "stored by the arena record B's constructor (0x821A18F0, code 26); the element record helpers say only that each arena record has a title-image table per kind; searched by name (CreateRecordB), by the type-slot getter 0x82207840 and its record, by the packers 0x821A1948 and 0x821A1C78 of the same fields and by the registry's message tables: its address is given nowhere");
GUEST_TITLE_DATA(kSyncStampCounter, 0x824FA3D8);
GUEST_TITLE_DATA(kWorldPassActive, 0x824FA3DA);
GUEST_TITLE_DATA(kDurationTimer, 0x824FA3DC);
GUEST_TITLE_DATA(kFlaggedObjectCount, 0x824FA3F4);
GUEST_TITLE_DATA(kCurrentSpawner, 0x824FA3F8);
GUEST_TITLE_DATA(kFrontElementGate, 0x824FA400);  // s32
GUEST_TITLE_DATA(kStaticObjectRing, 0x824FA3FC);
GUEST_TITLE_DATA(kViewLayout, 0x824FA414);
GUEST_TITLE_DATA(kSavedViewLayout, 0x824FA418);
GUEST_TITLE_DATA(kObjectRing, 0x824FA420);
GUEST_TITLE_DATA(kLinkedObjectRing, 0x824FA424);
GUEST_TITLE_DATA(kWorldObjectCount, 0x824FA428);
// The deferred events: the bit stream being written (a BitStream pointer)
// and the number of events queued into it since the last replay.
GUEST_TITLE_DATA(kDeferredEventWriteStream, 0x8241935C);
GUEST_TITLE_DATA(kDeferredEventCount, 0x824FA42C);
// The first of the queue's two 24-byte bit streams, the second right after
// it: no address is known, so the replay stands at 0 and knows no pair.
GUEST_TITLE_DATA_LEAST_FORM(kDeferredEventStreams, 0,
                            "read by the deferred events' replay (0x8222D9A0), which makes the stream of the pair that is not being written the write stream; the save/profile and save-data element classes give the write-stream word 0x8241935C and the count 0x824FA42C, and the queue's writer (QueueDeferredEvent, WriteObjectMessage 0x82223C30) writes through the word alone; searched by name (DeferredEventStreamA, DeferredEventStreamB), by the globals beside the word (0x82419340-0x82419364) and beside the count (0x824FA3A0-0x824FA474), and by the title's other bit-stream globals: its address is given nowhere");
// The save slot writer's slot-name format (one integer, the slot number)
// and the word that ends its writes once non-zero: no address is known, so
// the writer names no slot, and would stop after its first write.
GUEST_TITLE_DATA_LEAST_FORM(kSaveSlotNamePattern, kNoText,
                            "read by the save slot writer (WriteGameSave 0x8219F600) as the format of its slot names, with the slot number from the highest down to 0; the element record helpers name it SaveSlotNamePattern and give no address; searched by name, by the save texts beside the writer's (the save directory's slot file format 0x8200A6C4, the word write's texts 0x82009118 and 0x8200A6D0) and by the formats that take a slot number: the slot file format is formatted everywhere else with the slot number plus 1 (the readers, the slot space check, the slot reads of the save steps), the writer's steps format this one with the number itself, so they are not known to be one text; without it no slot has a name and nothing is written");
// The link record's table (Class181's): no address is known, so no record
// is made (guest/kit/classes.h).
GUEST_TITLE_DATA_LEAST_FORM(kClass181Vtable, kNoTable,
                            "stored by the link record's constructor (Class181::Class181, 0x821A4408), which Class182's version-4 load runs on the records it makes; the element record helpers give the constructor's steps (the table, the owner, an empty name, +48, +52 from the owner's live +88, +56, +60, +64 its own address) and say only that the record's table lies in the title image; searched by name (Class181, LinkRecord), by the class's getter 0x821C73F8, type virtual 0x82203CC0, record copy 0x821A4490, name text virtual and the link records' visitor and root name: the table's address is given nowhere");
GUEST_TITLE_DATA_LEAST_FORM(kSaveWriteStopWord, 0,
                            "read by the save slot writer (WriteGameSave 0x8219F600) after each slot it writes: a non-zero word ends the writes; the element record helpers name it SaveWriteStopWord, a global word of the title image, and give no address; searched by name, by the save manager's words and bytes (+426740, +426741, the request code) and by the storage error word 0x8244DDA4 that the write sets: none is said to end the slot writes; without it the writer stops after its first write, so the save goes to one slot");
GUEST_TITLE_DATA(kSlotFloats, 0x824FA430);
GUEST_TITLE_DATA(kGameSessionType, 0x824FA704);
GUEST_TITLE_DATA(kClass4FFA0C5BType, 0x824FA748);
GUEST_TITLE_DATA(kClass141Type, 0x824FA774);
GUEST_TITLE_DATA(kClass143Type, 0x824FE2F4);
GUEST_TITLE_DATA(kClass129Type, 0x824FE308);
GUEST_TITLE_DATA(kClass679Type, 0x824FE324);
GUEST_TITLE_DATA(kClass139Type, 0x824FE3B4);
GUEST_TITLE_DATA(kManager, 0x824FE830);
GUEST_TITLE_DATA(kManagerGuard, 0x825CEB50);
GUEST_TITLE_DATA(kThreadedService, 0x825CEB54);
// The construction guard word just past the service's 2,120 bytes.
GUEST_TITLE_DATA(kThreadedServiceGuard, 0x825CF39C);
GUEST_TITLE_DATA(kLazyTypedSlot, 0x825E6548);
// The coded nodes' description texts and the format of their code part.
GUEST_TITLE_DATA(kSlotNameFormat, 0x8200C170);
GUEST_TITLE_DATA(kSlotRecordVtable, 0x8200C17C);
// The static array of the eight player slot records, built at start-up.
GUEST_TITLE_DATA(kPlayerSlotRecords, 0x824FA474);
GUEST_TITLE_DATA(kCodedNodeAText, 0x8200C61C);
GUEST_TITLE_DATA(kCodedNodeBText, 0x8200CA48);
GUEST_TITLE_DATA(kNodeCodeFormat, 0x8200C4E4);
// The format a resolving variant value's description goes through.
GUEST_TITLE_DATA(kVariantValueFormat, 0x82011804);
// The embedded-record node layouts: node and record vtables, describe texts.
GUEST_TITLE_DATA(kClass735Vtable, 0x8200FED0);
GUEST_TITLE_DATA(kClass46AA2537Vtable, 0x82010098);
GUEST_TITLE_DATA(kClass152Vtable, 0x82010108);
GUEST_TITLE_DATA(kEmbeddedPairVtable, 0x8200F5B0);
GUEST_TITLE_DATA(kTripleLabelText, 0x82000FDC);
GUEST_TITLE_DATA(kRefPairOpenText, 0x82001D94);
GUEST_TITLE_DATA(kRefModeOpenText, 0x8200FB50);
GUEST_TITLE_DATA(kRefModeCloseText, 0x8200FB4C);
GUEST_TITLE_DATA(kRecordNodeAText, 0x8200FBE0);
GUEST_TITLE_DATA(kRecordNodeBText, 0x8200FCE0);
GUEST_TITLE_DATA(kRecordNodeCText, 0x8200FDCC);
GUEST_TITLE_DATA(kRecordNodeDText, 0x8200FFE8);
// The timed element's table and those of its four phase actions.
GUEST_TITLE_DATA(kTimedElementVtable, 0x8200DF68);
GUEST_TITLE_DATA(kStartActionVtable, 0x8200DF58);
GUEST_TITLE_DATA(kProgressActionVtable, 0x8200DF4C);
GUEST_TITLE_DATA(kStopActionVtable, 0x8200DF40);
GUEST_TITLE_DATA(kExpiryActionVtable, 0x8200DF34);
// The screen-size object's table.
GUEST_TITLE_DATA(kScreenSizeVtable, 0x8200E048);
GUEST_TITLE_DATA(kClass378Vtable, 0x8200E188);
// The element view node's table (the square of its float property's scale is
// render's kViewVolumeFarSpread).
GUEST_TITLE_DATA(kElementViewNodeVtable, 0x8200DFB0);

// The element owners' tables (Class182, the managed-array owner, Class534).
GUEST_TITLE_DATA(kClass182Vtable, 0x82011080);
GUEST_TITLE_DATA(kManagedArrayOwnerVtable, 0x82011020);
GUEST_TITLE_DATA(kClass534Vtable, 0x820111B0);

// The operand nodes: the binary operator node's table, the random value
// node's texts (opening, mode 1, mode 2), the text comparison node's formats
// (equality, comparison) and the math node's f64 and scale factor.
GUEST_TITLE_DATA(kClass111Vtable, 0x8200C2A8);
GUEST_TITLE_DATA(kRandomNodeText, 0x8200CC64);
GUEST_TITLE_DATA(kRandomBetweenText, 0x8200CC54);
GUEST_TITLE_DATA(kRandomPlusText, 0x8200CC5C);
GUEST_TITLE_DATA(kSaveRecordCloseFormat, 0x8200CCE4);
GUEST_TITLE_DATA(kSaveRecordObjectFormat, 0x8200CCEC);
GUEST_TITLE_DATA(kSaveRecordQueryFormat, 0x8200CCF4);
GUEST_TITLE_DATA(kTextEqualFormat, 0x8200CE1C);
GUEST_TITLE_DATA(kTextCompareFormat, 0x8200CE04);
GUEST_TITLE_DATA(kMathNodeDouble, 0x8200CF30);
GUEST_TITLE_DATA(kMathNodeScale, 0x8200CF38);
// The system query node's describe format and the coded operand node's.
GUEST_TITLE_DATA(kSystemQueryFormat, 0x8200C464);
GUEST_TITLE_DATA(kCodedOperandFormat, 0x8200CABC);
// The embedded reference node's texts: none, the two operand openings, the
// fixed kind, any other kind, and the second code's format.
GUEST_TITLE_DATA(kRefNodeNoneText, 0x8200C4F8);
GUEST_TITLE_DATA(kRefNodeOperandText, 0x8200C504);
GUEST_TITLE_DATA(kRefNodeOtherOperandText, 0x8200C1FC);
GUEST_TITLE_DATA(kClosingArgumentFormat, 0x8200A7A4);
GUEST_TITLE_DATA(kRefNodeFixedText, 0x8200C510);
GUEST_TITLE_DATA(kRefNodeUnknownText, 0x8200C520);
GUEST_TITLE_DATA(kRefNodeModeFormat, 0x8200C4E8);

// The vtables of three owned-reference classes: Class508's, Class366's and
// the one Class538 embeds.
GUEST_TITLE_DATA(kClass508Vtable, 0x8200D7C8);
GUEST_TITLE_DATA(kClass366Vtable, 0x8200D818);
GUEST_TITLE_DATA(kClass538RefVtable, 0x8200D8E8);

// The status and service query nodes' describe formats: StatusQueryNodeA
// (its short form for code 16 and its operand form), B, D, E (Class390, with
// its texts for codes 0 and 2; the one for code 0 is also the reference
// node's text for no reference), Class292 and Class295.
GUEST_TITLE_DATA(kStatusNodeAShortFormat, 0x8200C6D8);
GUEST_TITLE_DATA(kStatusNodeAFormat, 0x8200C6CC);
GUEST_TITLE_DATA(kStatusNodeBFormat, 0x8200C7EC);
GUEST_TITLE_DATA(kStatusNodeDFormat, 0x8200C9E4);
GUEST_TITLE_DATA(kStatusNodeEFormat, 0x8200C754);
GUEST_TITLE_DATA(kNullReferenceText, 0x8200A7AC);
GUEST_TITLE_DATA(kStatusNodeECodeTwoFormat, 0x8200A87C);
GUEST_TITLE_DATA(kClass292Format, 0x8200C88C);
GUEST_TITLE_DATA(kClass295Format, 0x8200C90C);


// Element timelines and scene routines: the timeline object's table, the
// three lane-splat controls and the ground plane that the plane pick reads.
GUEST_TITLE_DATA(kTimelineVtable, 0x8200ABC8);
GUEST_TITLE_DATA(kSplatXControl, 0x82008800);
GUEST_TITLE_DATA(kSplatYControl, 0x82008810);
GUEST_TITLE_DATA(kSplatZControl, 0x82008820);
GUEST_TITLE_DATA(kPickPlane, 0x82008740);
// The unary element classes' description labels and closings.
GUEST_TITLE_DATA(kClass452Label, 0x8200A828);
GUEST_TITLE_DATA(kClass388Label, 0x8200A884);
GUEST_TITLE_DATA(kClass503Label, 0x8200A8CC);
GUEST_TITLE_DATA(kClass293Separator, 0x8200A914);
GUEST_TITLE_DATA(kClass293Label, 0x8200A918);
GUEST_TITLE_DATA(kClass296Label, 0x8200A968);
GUEST_TITLE_DATA(kClass396Label, 0x8200A9B8);
GUEST_TITLE_DATA(kClass248Closing, 0x8200AA64);
GUEST_TITLE_DATA(kClass248Label, 0x8200AA68);
GUEST_TITLE_DATA(kClass163Label, 0x8200AD5C);
GUEST_TITLE_DATA(kNumberedRefNumberFormat, 0x8200E1CC);
GUEST_TITLE_DATA(kNumberedRefSeparator, 0x8200E1D4);
GUEST_TITLE_DATA(kClass23CD4D67Vtable, 0x8200E0D0);
GUEST_TITLE_DATA(kClass194Vtable, 0x8200E248);

// Texts of the game root object: its name and its two slot containers' names.
GUEST_TITLE_DATA(kGameRootName, 0x820151B8);
GUEST_TITLE_DATA(kGameRootFirstContainerName, 0x820151B0);
GUEST_TITLE_DATA(kGameRootSecondContainerName, 0x8201519C);
// Tables of the managers, Class102 and Class101; the second tables of
// Class101's seven element holders (the first and last are the session's
// list tags, guest/app/title_data.h) and its private heaps' name format.
GUEST_TITLE_DATA(kClass102Vtable, 0x82015278);
GUEST_TITLE_DATA(kClass101Vtable, 0x82016DB8);
GUEST_TITLE_DATA(kClass101HolderB, 0x82016D9C);
GUEST_TITLE_DATA(kClass101HolderC, 0x82016D8C);
GUEST_TITLE_DATA(kClass101HolderD, 0x82016D78);
GUEST_TITLE_DATA(kClass101HolderE, 0x82016D68);
GUEST_TITLE_DATA(kClass101HolderF, 0x82016D58);
GUEST_TITLE_DATA(kClass101HeapNameFormat, 0x82016D3C);
GUEST_TITLE_DATA(kClass155Vtable, 0x820111F8);
GUEST_TITLE_DATA(kClass155HolderA, 0x82015314);
GUEST_TITLE_DATA(kClass155HolderB, 0x82015308);
GUEST_TITLE_DATA(kClass155HolderC, 0x82015300);
GUEST_TITLE_DATA(kWorldRecordVtable, 0x8201721C);
// The RefParam-holding nodes: describe texts and vtables.
GUEST_TITLE_DATA(kClass436Label, 0x82014644);
GUEST_TITLE_DATA(kClass456ShownText, 0x820146DC);
GUEST_TITLE_DATA(kClass456HiddenText, 0x820146C4);
GUEST_TITLE_DATA(kClass709ParameterFormat, 0x82012F04);
GUEST_TITLE_DATA(kRefParamNodeFormat, 0x82014BC0);
GUEST_TITLE_DATA(kRefParamNodeAltFormat, 0x82014C50);
GUEST_TITLE_DATA(kClass456Vtable, 0x82014658);
GUEST_TITLE_DATA(kClass709Vtable, 0x82014758);
GUEST_TITLE_DATA(kRefParamNodeVtable, 0x82014BE0);

// The named-reference and member-record nodes: describe texts and vtables.
GUEST_TITLE_DATA(kClass417Vtable, 0x82014838);
GUEST_TITLE_DATA(kClass417PlainFormat, 0x820148A8);
GUEST_TITLE_DATA(kClass417NameFormat, 0x820148DC);
GUEST_TITLE_DATA(kClass417ElementLabel, 0x82011C04);
GUEST_TITLE_DATA(kClass417ElementFormat, 0x820148C0);
GUEST_TITLE_DATA(kClass527Label, 0x82014974);
GUEST_TITLE_DATA(kClass527Vtable, 0x82014908);

// The Class261 subclasses, Class470, the family F6 and F10 classes and the
// RefHolder nodes: vtables and describe texts.
GUEST_TITLE_DATA(kClassB85311E8Vtable, 0x82013A48);
GUEST_TITLE_DATA(kClass270Vtable, 0x82013A90);
GUEST_TITLE_DATA(kClass263Vtable, 0x82013AD8);
GUEST_TITLE_DATA(kClass470Vtable, 0x82013A0C);
GUEST_TITLE_DATA(kClass470ListTag, 0x82013A00);
GUEST_TITLE_DATA(kClass216Vtable, 0x82013B20);
GUEST_TITLE_DATA(kClass595Vtable, 0x82013BA8);
GUEST_TITLE_DATA(kClass455Vtable, 0x82013C18);
GUEST_TITLE_DATA(kClass203Vtable, 0x82013D00);
GUEST_TITLE_DATA(kClass216Format, 0x82013B90);
GUEST_TITLE_DATA(kClass455Format, 0x82013C84);
GUEST_TITLE_DATA(kClass203Format, 0x82013D70);
// The second words of the handle-list classes' element records, the text
// slot object's table and Class217's table.
GUEST_TITLE_DATA(kClass718ElementDescriptor, 0x820151F0);
GUEST_TITLE_DATA(kClass712ElementDescriptor, 0x8200DB74);
GUEST_TITLE_DATA(kTextSlotVtable, 0x8201111C);
GUEST_TITLE_DATA(kClass217Vtable, 0x8200DE8C);
// The camera entries' update routines, one guest address per entry kind.
GUEST_TITLE_DATA(kCameraModeTable, 0x82419308);

// The class tables of the save-data element classes whose constructors and
// creators the game-flow code builds but whose tables' addresses nothing
// gives: each stands at kNoTable, and its class makes no object until the
// address is known (guest/kit/classes.h).
GUEST_TITLE_DATA_LEAST_FORM(kClassB48D79DFVtable, kNoTable,
                            "stored by ClassB48D79DF's constructor and destructor body (guest/script/flow), each first; the save-data element classes give both bodies' steps but not the table's address; searched by name, by its getter 0x82237CA0, cast 0x82240348, type virtual 0x82240340, copy 0x8222AB80 and the registration row's two title words (the descriptor's, not the table), and by the tables its typed reference class 139 (0x822460B8) and its subclass Class129 name: none gives it");
GUEST_TITLE_DATA_LEAST_FORM(kClassB48D79DFRecordVtable, kNoTable,
                            "stored by ClassB48D79DF's constructor (guest/script/flow) as the final table of the composite record it embeds at +144, after the record's constructor stores Class132's 0x82011610 there; the save-data element classes call it the embedded record class of ClassB48D79DF and give no address; searched by name, by the composite record's routines (its constructor 0x8223C150, copy 0x82221230, destructor body 0x821D5948, visitor 0x821AA7D8) and by the record tables the save-data classes name: none is the embedded record's own");
GUEST_TITLE_DATA_LEAST_FORM(kClassB48D79DFRecordName, kNoText,
                            "formatted by ClassB48D79DF's constructor (guest/script/flow) into its embedded record's name (+152), a fixed text of the title image that the save-data element classes name without an address; searched by name and by the save-data classes' texts (the slot formats, the type words, the session names): none is said to be this name; without it the record's name stays empty");
GUEST_TITLE_DATA_LEAST_FORM(kClass129Vtable, kNoTable,
                            "stored by Class129's constructor (0x8223B0E8) after ClassB48D79DF's, which its creator 0x822408B8 calls; the save-data element classes say the derived classes set their own table but give no address for Class129's; searched by name, by its getter 0x82240920, cast 0x82245A80, type virtual 0x82246598, copy and load, and by its cache word 0x824FE308: none gives it");
GUEST_TITLE_DATA_LEAST_FORM(kClass4FFA0C5BVtable, kNoTable,
                            "stored by the focus host's (Class4FFA0C5B's) constructor 0x8223B4E0 after Class7ABC85D2's, and by its destructor body first (guest/script/ui); the save-data element classes say the derived classes set their own table, and the widget focus set-up sets the FocusHost table first, but neither gives its address; searched by name (FocusHost, Class4FFA0C5B), by its creator 0x82240990, getter 0x822409F8, type virtual 0x82242960 and cast 0x82245B20, and by the title tables near Class7ABC85D2's 0x820172A0 and the typed reference tables 0x82017D28-0x82017DB8: none is said to be the host's");
GUEST_TITLE_DATA_LEAST_FORM(kClass6B1A8F96Vtable, kNoTable,
                            "stored by Class6B1A8F96's constructor 0x82234C08 after the tracked element's (guest/script/ui); the script op and save-data element classes give the constructor's steps (set the class vtable, then the defaults) but no address for that table; searched by name, by its creator, getter 0x822389B0, cast 0x82240438 and copy, by its state writer and readers, and by the tables its derived classes Class7F6A2594 and ClassD908849F and the text node classes name: none gives it");
GUEST_TITLE_DATA_LEAST_FORM(kClass7F6A2594Vtable, kNoTable,
                            "stored by Class7F6A2594's constructor 0x8223B660 after Class6B1A8F96's (guest/script/flow); the save-data element classes say the derived classes set their own table and give its getter's registration (cache 0x824FE23C, texts 0x82017E7C and 0x82017E68) but not the table; searched by name, by its creator 0x82242968, getter 0x822429D0, type virtual 0x822485B8, cast 0x82245B70 and copy 0x8223B6B8, and by the title tables near its texts: none gives it");
GUEST_TITLE_DATA_LEAST_FORM(kClassD908849FVtable, kNoTable,
                            "stored by ClassD908849F's constructor 0x8223B908 after Class6B1A8F96's (guest/script/flow); the save-data element classes say the derived classes set their own table and give its getter's registration (cache 0x824FA6E8, texts 0x82017EE8 and 0x82017ED4) but not the table; searched by name, by its creator 0x82242C80, getter 0x82242CE8, type virtual 0x82242D60, cast 0x82245BC0, copy 0x8223B9F8 and float-pair virtuals, and by the title tables near its texts: none gives it");
GUEST_TITLE_DATA_LEAST_FORM(kClass140Vtable, kNoTable,
                            "stored by the world entity's (Class140's) constructor and destructor body (guest/script/flow), each setting the WorldEntity table; the save-data element classes give both but no area gives that table's address; searched by name and by Class140's other names (WorldEntity), by its getter 0x822383B8, cast 0x82240488, copy 0x8222C3F0 and sync (Class140::SyncState), by the save-data classes' registration row (its two title words are the descriptor's, not the table) and by the tables its typed reference class 141 names");
GUEST_TITLE_DATA_LEAST_FORM(kClass582Vtable, kNoTable,
                            "stored by Class582's creator (guest/script/flow) at +0 of the 16-byte object; the save-data element classes give its layout with the class's table at +0 but no address for that table; searched by name, by its getter 0x82238D70, its cast 0x822404D8, its type virtual 0x822419C8, by the save-data classes' registration rows (which give the classes' texts and words, not their tables) and by the tables of the other 16-byte classes beside it");
GUEST_TITLE_DATA_LEAST_FORM(kClass713Vtable, kNoTable,
                            "stored by Class713's constructor (guest/script/flow), the class's table first; the save-data element classes give the constructor's steps but no address for that table; searched by name, by the typed holders' layout (+0 table, +4 owner, +8 flag, +12 held object), by the fourth script node classes' companion records (which give Class156's table 0x82017040 and Class713's type flag 0x82225C08, not its table) and by the tables of the holder classes of the cast table, none of which is Class713's");
GUEST_TITLE_DATA_LEAST_FORM(kClass361Vtable, kNoTable,
                            "stored by Class361's constructor (guest/script/flow), the class's table first; the save-data element classes give the constructor's steps but no address for that table; searched by name, by its cast 0x82237A68, its copy 0x82237E08 and its assignment 0x822265F0 of the fourth script node classes, by the save-data classes' registration rows (texts and words, not tables) and by the vtables through which its assignment is reached");

// The creators of the save-data element classes whose addresses nothing
// gives: each stands at kNoCreator beside the class's table, and its getter
// registers it (no creator until it is known).
GUEST_REGISTRATION_LEAST_FORM(kClassB48D79DFCreator, kNoCreator, 0xB48D79DF, kCreator,
                              "registered as ClassB48D79DF's creator by its type getter 0x82237CA0 (guest/script/flow), and the address at which its creator, built whole there as a host function, is to be bound; the save-data element classes give the creator's steps (352 bytes, alignment 16, then its constructor) but no address; searched by name (ClassB48D79DF::Create), by the creators' rows and tables of the area and by the class's other routines (cast 0x82240348, type virtual 0x82240340, copy 0x8222AB80): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass140Creator, kNoCreator, 140, kCreator,
                              "registered as Class140's creator by its type getter 0x822383B8 (guest/script/flow), and the address at which its creator, built whole there as a host function, is to be bound; the save-data element classes give the creator's steps (880 bytes, alignment 16, then the world entity's constructor) but no address; searched by name (Class140::Create), by the creators' rows and tables of the area and by the class's other routines (cast 0x82240488, copy 0x8222C3F0, its typed reference class 141): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass582Creator, kNoCreator, 582, kCreator,
                              "registered as Class582's creator by its type getter 0x82238D70 (guest/script/flow), and the address at which its creator, built whole there as a host function, is to be bound; the save-data element classes give the creator's steps (16 bytes, alignment 4: its table, the owner, two zero words) but no address; searched by name (Class582::Create), by the creators' rows and tables of the area and by the class's other routines (cast 0x822404D8, type virtual 0x822419C8): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass713Creator, kNoCreator, 713, kCreator,
                              "registered as Class713's creator by its host getter (guest/script/flow), and the address at which its creator, built whole there as a host function, is to be bound; the save-data element classes give the creator's steps (16 bytes, alignment 4, then its holder constructor) but no address; searched by name (Class713::Create), by the creators' rows and tables of the area and by the class's other routines (its type flag 0x82225C08 and the holder rows of the fourth script node classes): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass361Creator, kNoCreator, 361, kCreator,
                              "registered as Class361's creator by its host getter (guest/script/flow), and the address at which its creator, built whole there as a host function, is to be bound; the save-data element classes give the creator's steps (88 bytes, alignment 4, then its constructor) but no address; searched by name (Class361::Create), by the creators' rows and tables of the area and by the class's other routines (cast 0x82237A68, copy 0x82237E08, assignment 0x822265F0): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");

// The two extra descriptor words that ClassB48D79DF's and the world entity's
// (Class140's) type getters register: none stands, so the registry takes
// the parent's.
GUEST_REGISTRATION_LEAST_FORM(kClassB48D79DFTypeWordA, kNoText, 0xB48D79DF, kWordA,
                              "registered as ClassB48D79DF's first extra descriptor word by its type getter 0x82237CA0 (guest/script/flow); the save-data element classes say the registration keeps two title-image words there but give neither word's address: none, so the registry takes the parent's; searched by name, by the descriptor's +20 and +24 and the extra-word getter that reads +20 (ClassB48D79DF::GetExtraWordA), and by the getter's registration texts: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kClassB48D79DFTypeWordB, kNoText, 0xB48D79DF, kWordB,
                              "registered as ClassB48D79DF's second extra descriptor word by its type getter 0x82237CA0 (guest/script/flow); the save-data element classes say the registration keeps two title-image words there but give neither word's address: none, so the registry takes the parent's; searched by name, by the descriptor's +20 and +24 and the extra-word getter that reads +20 (ClassB48D79DF::GetExtraWordA), and by the getter's registration texts: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kClass140TypeWordA, kNoText, 140, kWordA,
                              "registered as the world entity's (Class140's) first extra descriptor word by its type getter 0x822383B8 (guest/script/flow); the save-data element classes say the registration keeps two title-image words there but give neither word's address: none, so the registry takes the parent's; searched by name (Class140, WorldEntity), by the descriptor's +20 and +24 and by the typed reference class 141 that reads the descriptor's flag word: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kClass140TypeWordB, kNoText, 140, kWordB,
                              "registered as the world entity's (Class140's) second extra descriptor word by its type getter 0x822383B8 (guest/script/flow); the save-data element classes say the registration keeps two title-image words there but give neither word's address: none, so the registry takes the parent's; searched by name (Class140, WorldEntity), by the descriptor's +20 and +24 and by the typed reference class 141 that reads the descriptor's flag word: no description gives it");

}  // namespace corvale::guest::script::title

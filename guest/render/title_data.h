#pragma once

// Title data that the scene renderer and the render-side classes reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/registration_data.h"
#include "guest/kit/routine.h"

namespace corvale::guest::render::title {

GUEST_TITLE_DATA(kTransposeSecond, 0x820019F0);
GUEST_TITLE_DATA(kTransposeMergeZ, 0x82001A00);
GUEST_TITLE_DATA(kTransposeFirst, 0x82001A10);
GUEST_TITLE_DATA(kTransposeMergeXY, 0x82001A20);
GUEST_TITLE_DATA(kDefaultFarDepth, 0x82001C24);
GUEST_TITLE_DATA(kTriangleShapeTable, 0x82002530);
GUEST_TITLE_DATA(kClass14EndVtable, 0x82002800);
GUEST_TITLE_DATA(kClass763Vtable, 0x82004208);
GUEST_TITLE_DATA(kClass76090933Vtable, 0x82004250);
GUEST_TITLE_DATA(kClass4240F7C5Vtable, 0x820042B8);
GUEST_TITLE_DATA(kClass467Vtable, 0x82004398);
GUEST_TITLE_DATA(kClass53Vtable, 0x820043E8);
GUEST_TITLE_DATA(kClass631Vtable, 0x82004580);
// The emitter definition's table and two of its defaults: the base level's
// scalar and the value of +272 and +424.
GUEST_TITLE_DATA(kClass49Vtable, 0x82004528);
GUEST_TITLE_DATA(kDefinitionBaseScalar, 0x820031E4);
GUEST_TITLE_DATA(kDefinitionWrap, 0x820019C0);
GUEST_TITLE_DATA(kClass794Vtable, 0x820029C0);
GUEST_TITLE_DATA(kClass794FloatB, 0x820046E8);
GUEST_TITLE_DATA(kClass794FloatE, 0x820046E0);
GUEST_TITLE_DATA(kClass73CEB6A4Vtable, 0x820045E8);
GUEST_TITLE_DATA(kMeanFactor, 0x82003300);
GUEST_TITLE_DATA(kKA, 0x82003654);
// Six rows of four u32 corner numbers, 16 bytes apart: the box faces by face code.
GUEST_TITLE_DATA(kBoxFaceCornerTable, 0x82003C48);
GUEST_TITLE_DATA(kShortScale, 0x8200387C);
GUEST_TITLE_DATA(kSpatialNodeVtable, 0x82004320);
GUEST_TITLE_DATA(kTransformRecordVtable, 0x82004434);
GUEST_TITLE_DATA(kEffectRow, 0x82004B30);
GUEST_TITLE_DATA(kExtentMax, 0x820053E0);
GUEST_TITLE_DATA(kPoseBufferTable, 0x82005548);
GUEST_TITLE_DATA(kDefaultFar, 0x820066F8);
GUEST_TITLE_DATA(kDefaultFieldOfView, 0x820066FC);
GUEST_TITLE_DATA(kArrayTripleVtable, 0x82006B00);
GUEST_TITLE_DATA(kArrayTripleHolderVtable, 0x82006B38);
GUEST_TITLE_DATA(kSpatialNodeHolderVtable, 0x82006D98);
GUEST_TITLE_DATA(kFlaggedSpatialNodeVtable, 0x82007020);
GUEST_TITLE_DATA(kClass1363F5B0Vtable, 0x820070A0);
GUEST_TITLE_DATA(kSpatialNodeMidVtable, 0x82006C58);
GUEST_TITLE_DATA(kClass13MemberVtable, 0x82006A80);
GUEST_TITLE_DATA(kClass13Vtable, 0x82006AB8);
GUEST_TITLE_DATA(kClass441Vtable, 0x82006D20);
GUEST_TITLE_DATA(kClass546Vtable, 0x82006FD8);
GUEST_TITLE_DATA(kLinkedSpatialNodeVtable, 0x820071F0);
GUEST_TITLE_DATA(kClass601Vtable, 0x82007288);
GUEST_TITLE_DATA(kClass45Vtable, 0x82007320);
GUEST_TITLE_DATA(kClass468Vtable, 0x820073B8);
GUEST_TITLE_DATA(kClass48Vtable, 0x82007700);
GUEST_TITLE_DATA(kClass90FamilyVtable, 0x820074E8);
GUEST_TITLE_DATA(kClass791Vtable, 0x820075B8);
GUEST_TITLE_DATA(kClass628Vtable, 0x82007630);
GUEST_TITLE_DATA(kMeshMatrixFloatA, 0x82007B28);
GUEST_TITLE_DATA(kMeshMatrixFloatB, 0x82007B2C);
GUEST_TITLE_DATA(kClass632Vtable, 0x82007798);
GUEST_TITLE_DATA(kClass60D6C773Vtable, 0x82007868);
GUEST_TITLE_DATA(kClass20Vtable, 0x82007940);
GUEST_TITLE_DATA(kClass24NameFormat, 0x82006FC8);
GUEST_TITLE_DATA(kAttachedNodeVtable, 0x82006EF0);
GUEST_TITLE_DATA(kHubCompanionName, 0x820044CC);
GUEST_TITLE_DATA(kClass20ParamB, 0x82007938);
GUEST_TITLE_DATA(kClass745Vtable, 0x82007988);
GUEST_TITLE_DATA(kClass747Vtable, 0x82007A58);
GUEST_TITLE_DATA(kLaneBounds, 0x82008050);
GUEST_TITLE_DATA(kClass59818DD0Vtable, 0x82008060);
GUEST_TITLE_DATA(kClass60448585Vtable, 0x82008130);
GUEST_TITLE_DATA(kClass632Sort, 0x82008268);
GUEST_TITLE_DATA(kClass632Name, 0x82008274);
GUEST_TITLE_DATA(kClass60D6C773Name, 0x82008280);
GUEST_TITLE_DATA(kClass29Vtable, 0x82008290);
GUEST_TITLE_DATA(kClass17Name, 0x82008328);
GUEST_TITLE_DATA(kClass25Name, 0x82008338);
GUEST_TITLE_DATA(kClass40Name, 0x82008344);
GUEST_TITLE_DATA(kClass811B48D6Name, 0x82008358);
GUEST_TITLE_DATA(kClass60Name, 0x82008374);
GUEST_TITLE_DATA(kClass65Name, 0x8200838C);
GUEST_TITLE_DATA(kClass1CCC5042Name, 0x82008398);
GUEST_TITLE_DATA(kClass70Name, 0x820083A8);
GUEST_TITLE_DATA(kClass433Vtable, 0x820083B8);
GUEST_TITLE_DATA(kClass547Vtable, 0x82008400);
GUEST_TITLE_DATA(kClass759Name, 0x82008444);
GUEST_TITLE_DATA(kClass778Name, 0x82008464);
GUEST_TITLE_DATA(kClass787Name, 0x82008478);
GUEST_TITLE_DATA(kClass540Vtable, 0x820084B0);
GUEST_TITLE_DATA(kClass59818DD0Sort, 0x820084F8);
GUEST_TITLE_DATA(kClass59818DD0Name, 0x82008508);
GUEST_TITLE_DATA(kClass60448585Sort, 0x82008518);
GUEST_TITLE_DATA(kClass60448585Name, 0x8200852C);
GUEST_REGISTRATION_LEAST_FORM(kClass546Name, kNoText, 546, kName,
                              "registered as Class546's name text by its type getter (guest/render); the scene renderer gives Class546's registration but no address for its name text; searched by name, by the title texts near 0x82008500-0x82008660 (given for Class540, Class541, Class547 and the Class90 family) and by Class546's getter, cast and extra-word getter: no description gives it");
// Class546 passes a second text and both extra words as well (it is not a
// companion class), none of which is given either: none stands, so the
// registry takes the parent's words.
GUEST_REGISTRATION_LEAST_FORM(kClass546Sort, kNoText, 546, kSort,
                              "registered as Class546's second text by its type getter 0x82146CF0 (guest/render); the static initialisers say every class but the companions passes a second text, and the scene renderer gives Class546's registration without it; searched by name, by the title texts near 0x82008500-0x82008660 (Class540's, Class541's, Class547's and the Class90 family's) and by Class546's getter, cast and extra-word getters: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kClass546TypeWordA, kNoText, 546, kWordA,
                              "registered as Class546's first extra descriptor word by its type getter 0x82146CF0 (guest/render); the static initialisers list Class546 among the classes that pass both extra words but give neither word's address: none, so the registry takes the parent's; searched by name, by the descriptor's +20 and +24, by Class546's extra-word getters 0x82146D68 and 0x82146D90 and by the texts and words near its table 0x82006FD8: no description gives it");
GUEST_REGISTRATION_LEAST_FORM(kClass546TypeWordB, kNoText, 546, kWordB,
                              "registered as Class546's second extra descriptor word by its type getter 0x82146CF0 (guest/render); the static initialisers list Class546 among the classes that pass both extra words but give neither word's address: none, so the registry takes the parent's; searched by name, by the descriptor's +20 and +24, by Class546's extra-word getters 0x82146D68 and 0x82146D90 and by the texts and words near its table 0x82006FD8: no description gives it");
GUEST_TITLE_DATA(kBoxIndices, 0x82411D80);
GUEST_TITLE_DATA(kClipFaceIndices, 0x82411DC8);
GUEST_TITLE_DATA(kClipFaceIndicesSelected, 0x82411DE0);
GUEST_TITLE_DATA(kFrameWidthCopy, 0x824127EC);
GUEST_TITLE_DATA(kFrameHeightCopy, 0x824127F0);
GUEST_TITLE_DATA(kLiveHead, 0x8244DEAC);
// The bytes of the surfaces the live ring's slots hold, and the surfaces made
// in the frame whose number is kept beside the count.
GUEST_TITLE_DATA(kLiveSurfaceBytes, 0x8244DEB0);
GUEST_TITLE_DATA(kSurfacesThisFrame, 0x8244DEB4);
GUEST_TITLE_DATA(kSurfaceCountFrame, 0x82412718);
GUEST_TITLE_DATA(kWorkerA, 0x824DF7F0);
GUEST_TITLE_DATA(kWorkerAFlags, 0x824DF814);
GUEST_TITLE_DATA(kWorkerB, 0x824DF818);
GUEST_TITLE_DATA(kWorkerBFlags, 0x824DF83C);
GUEST_TITLE_DATA(kFrontBufferMemory, 0x8244DF74);
GUEST_TITLE_DATA(kSampleMode, 0x8244DF80);
GUEST_TITLE_DATA(kBlackMemory, 0x8244DF8C);
GUEST_TITLE_DATA(kWhiteMemory, 0x8244DF90);
GUEST_TITLE_DATA(kThirdMemory, 0x8244DF94);
GUEST_TITLE_DATA(kClass778Type, 0x8244DFC0);
GUEST_TITLE_DATA(kClass17Type, 0x8244E9EC);
GUEST_TITLE_DATA(kClass60448585Type, 0x8244E9FC);
GUEST_TITLE_DATA(kClass60D6C773Type, 0x8244FC48);
GUEST_TITLE_DATA(kClass759Type, 0x8244FC7C);
GUEST_TITLE_DATA(kClass59818DD0Type, 0x82451D80);
GUEST_TITLE_DATA(kClass811B48D6Type, 0x82451E9C);
GUEST_TITLE_DATA(kClass60Type, 0x82452398);
GUEST_TITLE_DATA(kClass65Type, 0x8245239C);
GUEST_TITLE_DATA(kClass1CCC5042Type, 0x824B86F8);
GUEST_TITLE_DATA(kClass25Type, 0x824B96C8);
GUEST_TITLE_DATA(kClass70Type, 0x824BAA2C);
GUEST_TITLE_DATA(kClass787Type, 0x824BAA44);
GUEST_TITLE_DATA(kClass632Type, 0x824BD2E0);
GUEST_TITLE_DATA(kClass40Type, 0x824BD310);
GUEST_TITLE_DATA(kIdentityCache, 0x824CF620);
GUEST_TITLE_DATA(kIdentityGuard, 0x824CF660);
// The box corners' sign rows (eight, 16 bytes apart) and the word whose bit 0
// says they are built.
GUEST_TITLE_DATA(kBoxCornerSigns, 0x824CF670);
GUEST_TITLE_DATA(kBoxCornerSignsBuilt, 0x824CF6F0);
GUEST_TITLE_DATA(kSubstituteBuilt, 0x824ED8A4);
GUEST_TITLE_DATA(kSubstitute, 0x824ED8A8);
GUEST_TITLE_DATA(kWorkArea, 0x824ED920);
GUEST_TITLE_DATA(kWorkAreaGuard, 0x824F5040);
GUEST_TITLE_DATA(kClass52Vtable, 0x82007450);

// The pending list: 16 records of 64 bytes, its count and the byte that marks it touched.
GUEST_TITLE_DATA(kPendingList, 0x824B9050);
GUEST_TITLE_DATA(kPendingListCount, 0x8244DDB8);
GUEST_TITLE_DATA(kPendingListTouched, 0x8244DDA1);
GUEST_TITLE_DATA(kIndexedGeometryVtable, 0x82005B04);
GUEST_TITLE_DATA(kArraySingletonVtable, 0x82005BC4);
GUEST_TITLE_DATA(kManagedRecordVtable, 0x820038D8);
// The collision world's initial level and the u16 frame counter its pairs are stamped with.
GUEST_TITLE_DATA(kCollisionWorldLevel, 0x82007098);
GUEST_TITLE_DATA(kFrameCounter, 0x8244DE88);
GUEST_TITLE_DATA(kZoneVolumeVtable, 0x82003B64);
GUEST_TITLE_DATA(kZoneVolumeRadius, 0x82003B98);
// The per-pad counters (pad i's at +2116 i) and the two cleared with them.
GUEST_TITLE_DATA(kPadCounters, 0x824BB500);
GUEST_TITLE_DATA(kPadCounterB, 0x824B8D10);
GUEST_TITLE_DATA(kPadCounterC, 0x82450694);
GUEST_TITLE_DATA(kJobWorkerVtable, 0x820037D0);
// A state byte and word cleared with the screen rectangle's byte.
GUEST_TITLE_DATA(kStateFlagB, 0x824B8D07);
GUEST_TITLE_DATA(kStateWordC, 0x824B8D3C);
GUEST_TITLE_DATA(kTwoVectorShapeVtable, 0x820039A0);
GUEST_TITLE_DATA(kSegmentShapeVtable, 0x820039AC);
// The matrix blend stack's start rotation, copied once from the title data
// (guard: bit 0x01 of the word after it).
GUEST_TITLE_DATA(kBlendStartQuaternion, 0x824CF600);
GUEST_TITLE_DATA(kBlendStartQuaternionGuard, 0x824CF610);
// The sign mask whose XOR gives a quaternion's conjugate.
GUEST_TITLE_DATA(kQuatConjugateMask, 0x820017D0);
// The cosine above which a joint's axis counts as aligned with its target
// direction.
GUEST_TITLE_DATA(kJointAlignCosine, 0x82004440);


// Playback levels: the level ramp's step limits, and the directions and
// slopes of the six-level panning layouts.
GUEST_TITLE_DATA(kLevelStepMin, 0x82003988);
GUEST_TITLE_DATA(kLevelStepMax, 0x820031D8);
// The playback group's table, the effect group node's (the node carrying a
// ring of children).
GUEST_TITLE_DATA(kPlaybackGroupVtable, 0x82003A50);
GUEST_TITLE_DATA(kPanSlopeA, 0x82003A80);
GUEST_TITLE_DATA(kPanSlopeLevel2, 0x82003A88);
GUEST_TITLE_DATA(kPanDirectionLevel1, 0x82003A8C);
GUEST_TITLE_DATA(kPanDirectionLevel5, 0x82003A90);
GUEST_TITLE_DATA(kPanDirectionLevel4, 0x82003A94);
GUEST_TITLE_DATA(kPanSlopeB, 0x82003A9C);
// A double whose square root scales a perspective view volume's far half-extent.
GUEST_TITLE_DATA(kViewVolumeFarSpread, 0x82004578);
// The size a parameter-list node with a linked object takes.
GUEST_TITLE_DATA(kParamListLinkedSize, 0x8200464C);

// The render hub's larger volume mesh: its vertices and its indices.
GUEST_TITLE_DATA(kLargeVolumeVertices, 0x82412C70);
GUEST_TITLE_DATA(kLargeVolumeIndices, 0x82411948);
// Its smaller one (a cone).
GUEST_TITLE_DATA(kSmallVolumeVertices, 0x824128A0);
GUEST_TITLE_DATA(kSmallVolumeIndices, 0x82411680);

}  // namespace corvale::guest::render::title

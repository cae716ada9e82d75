// Stand-ins for the neighbouring classes and routines that the game-flow
// classes call: the save/profile op and save-data element classes (type
// getters give no type, so the casts give 0; constructors, copies, setters
// and forwarded operations do nothing), the base part of the parameter
// records and the parameter target resolution.
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"

namespace corvale::guest::script::neighbours {

GUEST_NOT_TRANSLATED(0x82237CA0);  // ClassB48D79DF::GetType
GUEST_NOT_TRANSLATED(0x82237EF0);  // Class502::GetType
GUEST_NOT_TRANSLATED(0x82237FC8);  // Class435::GetType
GUEST_NOT_TRANSLATED(0x822389B0);  // Class6B1A8F96::GetType
GUEST_NOT_TRANSLATED(0x82238D70);  // Class582::GetType
GUEST_NOT_TRANSLATED(0x82237D90);  // Class7ABC85D2::GetType
GUEST_NOT_TRANSLATED(0x8222FBF0);  // Class142::GetType
GUEST_DECLARE_GETTER(0x82237CA0);
GUEST_DECLARE_GETTER(0x82237EF0);
GUEST_DECLARE_GETTER(0x82237FC8);
GUEST_DECLARE_GETTER(0x822389B0);
GUEST_DECLARE_GETTER(0x82238D70);
GUEST_DECLARE_GETTER(0x82237D90);
GUEST_DECLARE_GETTER(0x8222FBF0);
GUEST_DECLARE_GETTER(0x822383B8);  // Class140::GetType (its least form sits with the script classes')
GUEST_NO_EFFECT(0x82237B08);       // Class143::Construct
GUEST_NO_EFFECT(0x8223B0E8);       // Class129::Construct
GUEST_NO_EFFECT(0x8223B4E0);       // Class4FFA0C5B::Construct
GUEST_NO_EFFECT(0x8222AB80);       // GameFlowCopyFrom (ClassB48D79DF)
GUEST_NO_EFFECT(0x8222F1B8);       // GameFlowCopyFrom (Class7ABC85D2)
GUEST_NO_EFFECT(0x82232410);       // GameFlowCopyFrom (Class502)
GUEST_NO_EFFECT(0x8222C3F0);       // GameFlowCopyFrom (Class140)
GUEST_NO_EFFECT(0x82234E80);       // GameFlowCopyFrom (Class6B1A8F96)
GUEST_NOT_TRANSLATED(0x82238830);  // ForwardTargetA
GUEST_NOT_TRANSLATED(0x822386B0);  // ForwardTargetB
GUEST_NOT_TRANSLATED(0x82180C38);  // IdTable::Find: no entry
GUEST_NOT_TRANSLATED(0x821B8818);  // IsGroupMember: not one
GUEST_NOT_TRANSLATED(0x821F4D18);  // GroupHasHandlePair: no
GUEST_NOT_TRANSLATED(0x821B88A8);  // GatherMemberInstances: none
GUEST_NO_EFFECT(0x821BAD70);       // GetMemberKey
GUEST_NOT_TRANSLATED(0x821BADC8);  // HasHandlePair: no
GUEST_NO_EFFECT(0x8223C770);       // SetObjectStateBit
GUEST_NO_EFFECT(0x8223C800);       // KillObject

GUEST_NO_EFFECT(0x8223C150);       // Class132::Construct
GUEST_NO_EFFECT(0x8223B660);       // Class7F6A2594::Construct
GUEST_NO_EFFECT(0x8223B908);       // ClassD908849F::Construct
GUEST_NO_EFFECT(0x8223B3B0);       // SetTypedTargetA
GUEST_NO_EFFECT(0x82233520);       // SetTypedTargetB
GUEST_NO_EFFECT(0x8223B6B8);       // SetTypedTargetC
GUEST_NO_EFFECT(0x8223B9F8);       // SetTypedTargetD
GUEST_NO_EFFECT(0x821AA7D8);       // ElementWithArray::VisitMembers: no base members
GUEST_NOT_TRANSLATED(0x8224E720);  // ResolveParamTargetAndKey: not found
GUEST_NOT_TRANSLATED(0x82203350);  // Class8CCAB06D::GetType

namespace {
// (object, &pair) -> the first entry of the object's counted pointer array
// at +128 whose words +8 and +12 equal the pair, else 0.
u32 HasEntryWithKeyPair(Guest& g, u32 object, u32 pair) {
  const u32 data = g.Read<u32>(object + 128);
  if (data == 0) return 0;
  const u32 count = g.Read<u32>(data - 4) & 0x3FFFFFFF;
  const u32 first = g.Read<u32>(pair), second = g.Read<u32>(pair + 4);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = g.Read<u32>(data + 4 * i);
    if (entry != 0 && g.Read<u32>(entry + 8) == first && g.Read<u32>(entry + 12) == second) return entry;
  }
  return 0;
}
}  // namespace
GUEST_FUNCTION(0x821806F8, HasEntryWithKeyPair);

}  // namespace corvale::guest::script::neighbours

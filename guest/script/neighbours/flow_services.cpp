// Stand-ins for the save/profile op and save-data element classes that the
// game-flow classes call: their type getters give no type (so the casts
// give 0), their constructors, copies and forwarded operations do nothing.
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

}  // namespace corvale::guest::script::neighbours

// Class routines that other code or the class rows call before their bodies
// are bound: each logs once that it ran, does nothing and answers 0 (no
// object, no copy, not read, no descriptor).
#include "guest/kit/least_forms.h"
#include "guest/script/classes/routines.h"

GUEST_NOT_TRANSLATED(0x82222F10);  // Class285::CopyFrom
GUEST_NOT_TRANSLATED(0x82223198);  // Class113::CopyFrom
GUEST_NOT_TRANSLATED(0x82237E08);  // Class361::CopyFrom
GUEST_NOT_TRANSLATED(0x82237A68);  // Class361::DynamicCast
GUEST_NOT_TRANSLATED(0x82214C38);  // Class550::LoadParentPart

// Constructors that the creators call. Their classes' layouts are not
// translated yet; the creators that call them answer the constructor's 0,
// so no unconstructed object is handed out.
GUEST_NOT_TRANSLATED(0x8221F2A8);  // Class8942980C::Class8942980C (its member's final table is not known)
GUEST_NOT_TRANSLATED(0x821D4300);  // ClassEF7F8415::ClassEF7F8415
GUEST_NOT_TRANSLATED(0x821D4230);  // ClassE51B89D2::ClassE51B89D2
GUEST_NOT_TRANSLATED(0x821D6900);  // Class593::Class593
GUEST_NOT_TRANSLATED(0x821D6DB8);  // Class594::Class594
GUEST_NOT_TRANSLATED(0x821D7920);  // Class589::Class589
GUEST_NOT_TRANSLATED(0x821D8E68);  // Class195::Class195
GUEST_NOT_TRANSLATED(0x821D9D10);  // Class450::Class450
GUEST_NOT_TRANSLATED(0x821DAE98);  // Class342::Class342
GUEST_NOT_TRANSLATED(0x821E3090);  // Class332::Class332
GUEST_NOT_TRANSLATED(0x821E4E10);  // ClassA5802ED7::ClassA5802ED7
GUEST_NOT_TRANSLATED(0x821E55C0);  // Class205::Class205

// Creators that the getters register: no object of these classes is made
// until their stores are translated (a creator's 0 is a failed creation).
GUEST_NOT_TRANSLATED(0x821F5C80);  // Class518::Create
GUEST_NOT_TRANSLATED(0x821FC5A8);  // Class41796::Create
GUEST_NOT_TRANSLATED(0x821FC700);  // Class436::Create
GUEST_NOT_TRANSLATED(0x821FCF70);  // Class307::Create
GUEST_NOT_TRANSLATED(0x821FD088);  // Class320::Create
GUEST_NOT_TRANSLATED(0x821FE2C8);  // Class536::Create
GUEST_NOT_TRANSLATED(0x821FE490);  // Class584::Create
GUEST_NOT_TRANSLATED(0x821FE6B8);  // Class144::Create
GUEST_NOT_TRANSLATED(0x821FE7E0);  // Class147::Create
GUEST_NOT_TRANSLATED(0x821FE908);  // Class22AFBA7E::Create
GUEST_NOT_TRANSLATED(0x821FEA38);  // Class497::Create
GUEST_NOT_TRANSLATED(0x821FEC20);  // Class50C2D799::Create
GUEST_NOT_TRANSLATED(0x821FED50);  // Class149::Create
GUEST_NOT_TRANSLATED(0x821FEE78);  // Class145::Create
GUEST_NOT_TRANSLATED(0x821FF1C0);  // ClassE180F55C::Create
GUEST_NOT_TRANSLATED(0x821FF2F8);  // Class146::Create
GUEST_NOT_TRANSLATED(0x821FF550);  // Class151::Create
GUEST_NOT_TRANSLATED(0x821FF9E8);  // Class148::Create
GUEST_NOT_TRANSLATED(0x82205C78);  // Class578::Create
GUEST_NOT_TRANSLATED(0x82205DC8);  // Class579::Create
GUEST_NOT_TRANSLATED(0x82205EB8);  // Class580::Create
GUEST_NOT_TRANSLATED(0x82215F28);  // Class344::Create
GUEST_NOT_TRANSLATED(0x82216AB0);  // Class311::Create
GUEST_NOT_TRANSLATED(0x82217FD0);  // Class219::Create
GUEST_NOT_TRANSLATED(0x8221F988);  // Class7F6D0448::Create (its table is not known)
GUEST_NOT_TRANSLATED(0x82226220);  // Class493::Create (its table is not known)

// Typed copies and record copies that the copy virtuals and assignments
// call: until they are translated those copies leave the copied part as it
// was.
GUEST_NOT_TRANSLATED(0x82184680);  // Class454::CopyFrom
GUEST_NOT_TRANSLATED(0x82184CE8);  // Class385::CopyFrom
GUEST_NOT_TRANSLATED(0x8218C940);  // VectorRecord's copy
GUEST_NOT_TRANSLATED(0x8218DA50);  // Class670::Assign
GUEST_NOT_TRANSLATED(0x8218E240);  // Class504::CopyFrom
GUEST_NOT_TRANSLATED(0x82190610);  // Class480::Assign
GUEST_NOT_TRANSLATED(0x8219E9D8);  // Class234's record copy
GUEST_NOT_TRANSLATED(0x821A4490);  // Class181's record copy
GUEST_NOT_TRANSLATED(0x821CB178);  // Class533::Assign
GUEST_NOT_TRANSLATED(0x821CDAE8);  // Class515::Assign
GUEST_NOT_TRANSLATED(0x821D1310);  // Class182::Assign
GUEST_NOT_TRANSLATED(0x821D25C8);  // Class534::Assign
GUEST_NOT_TRANSLATED(0x821DD6C8);  // Class125::Assign

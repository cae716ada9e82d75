// Routines that the class rows name before their bodies exist: each line
// goes when the body is bound (the table generator refuses a routine that is
// bound and still listed here).
#include "guest/kit/references.h"

namespace corvale::guest::script::classes {

// Constructors that the creators call.

GUEST_BOUND_LATER(0x8221F2A8);  // Class8942980C::Class8942980C
GUEST_BOUND_LATER(0x8221AAD8);  // Class360::Class360

GUEST_BOUND_LATER(0x821D4300);  // ClassEF7F8415::ClassEF7F8415
GUEST_BOUND_LATER(0x821D4230);  // ClassE51B89D2::ClassE51B89D2
GUEST_BOUND_LATER(0x821D6900);  // Class593::Class593
GUEST_BOUND_LATER(0x821D6DB8);  // Class594::Class594
GUEST_BOUND_LATER(0x821D7920);  // Class589::Class589
GUEST_BOUND_LATER(0x821D8E68);  // Class195::Class195
GUEST_BOUND_LATER(0x821D9D10);  // Class450::Class450
GUEST_BOUND_LATER(0x821DAE98);  // Class342::Class342
GUEST_BOUND_LATER(0x821E3090);  // Class332::Class332
GUEST_BOUND_LATER(0x821E4E10);  // ClassA5802ED7::ClassA5802ED7
GUEST_BOUND_LATER(0x821E55C0);  // Class205::Class205

// Creators that the getters name.
GUEST_BOUND_LATER(0x8221F988);  // Class7F6D0448::Create
GUEST_BOUND_LATER(0x82215F28);  // Class344::Create
GUEST_BOUND_LATER(0x82216AB0);  // Class311::Create
GUEST_BOUND_LATER(0x82217FD0);  // Class219::Create
GUEST_BOUND_LATER(0x82226220);  // Class493::Create
GUEST_BOUND_LATER(0x821F5C80);
GUEST_BOUND_LATER(0x821FC5A8);
GUEST_BOUND_LATER(0x821FC700);
GUEST_BOUND_LATER(0x821FCF70);
GUEST_BOUND_LATER(0x821FD088);
GUEST_BOUND_LATER(0x821FE2C8);
GUEST_BOUND_LATER(0x821FE490);
GUEST_BOUND_LATER(0x821FE6B8);
GUEST_BOUND_LATER(0x821FE7E0);
GUEST_BOUND_LATER(0x821FE908);
GUEST_BOUND_LATER(0x821FEA38);
GUEST_BOUND_LATER(0x821FEC20);
GUEST_BOUND_LATER(0x821FED50);
GUEST_BOUND_LATER(0x821FEE78);
GUEST_BOUND_LATER(0x821FF1C0);
GUEST_BOUND_LATER(0x821FF2F8);
GUEST_BOUND_LATER(0x821FF550);
GUEST_BOUND_LATER(0x821FF9E8);
GUEST_BOUND_LATER(0x82205C78);
GUEST_BOUND_LATER(0x82205DC8);
GUEST_BOUND_LATER(0x82205EB8);



// Record copies and destructor bodies that the copy virtuals and deleting
// destructors call.
GUEST_BOUND_LATER(0x821A4490);  // Class181's record copy
GUEST_BOUND_LATER(0x8219E9D8);  // Class234's record copy


// Targets of the forwarders.

// Typed copies that the copy virtuals call.
GUEST_BOUND_LATER(0x82184680);  // Class454::CopyFrom
GUEST_BOUND_LATER(0x82184CE8);  // Class385::CopyFrom
GUEST_BOUND_LATER(0x8218C940);  // VectorRecord
GUEST_BOUND_LATER(0x8218DA50);  // Class670::Assign
GUEST_BOUND_LATER(0x8218E240);  // Class504::CopyFrom
GUEST_BOUND_LATER(0x82190610);  // Class480::Assign
GUEST_BOUND_LATER(0x821CB178);  // Class533::Assign
GUEST_BOUND_LATER(0x821CDAE8);  // Class515::Assign
GUEST_BOUND_LATER(0x821D1310);  // Class182::Assign
GUEST_BOUND_LATER(0x821D25C8);  // Class534::Assign
GUEST_BOUND_LATER(0x821DD6C8);  // Class125::Assign

// Casts whose getters are not known yet, and the node pair setter.
GUEST_BOUND_LATER(0x822250C0);  // Class174::DynamicCast


}  // namespace corvale::guest::script::classes

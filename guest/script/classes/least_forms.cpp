// Class routines that other code or the class rows call before their bodies
// are bound: each logs once that it ran, does nothing and answers 0 (no
// object, no copy, not read, no descriptor).
#include "guest/kit/least_forms.h"
#include "guest/script/classes/routines.h"

// Constructors that the creators call. Their class tables have no known
// address; the creators that call them answer the constructor's 0, so no
// unconstructed object is handed out.
GUEST_NOT_TRANSLATED(0x8221F2A8, "asked for by its creator; the fourth script node and op classes give its address and body but not Class8942980C's class table nor its member's final table");  // Class8942980C::Class8942980C (its member's final table is not known)
GUEST_NOT_TRANSLATED(0x821D4300, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // ClassEF7F8415::ClassEF7F8415
GUEST_NOT_TRANSLATED(0x821D4230, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // ClassE51B89D2::ClassE51B89D2
GUEST_NOT_TRANSLATED(0x821D6900, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // Class593::Class593
GUEST_NOT_TRANSLATED(0x821D6DB8, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // Class594::Class594
GUEST_NOT_TRANSLATED(0x821D7920, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // Class589::Class589
GUEST_NOT_TRANSLATED(0x821D8E68, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // Class195::Class195
GUEST_NOT_TRANSLATED(0x821D9D10, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // Class450::Class450
GUEST_NOT_TRANSLATED(0x821DAE98, "asked for by its creator; the element record helpers give its address and body but not the address of its class table");  // Class342::Class342
GUEST_NOT_TRANSLATED(0x821E3090, "asked for by its creator; the op-like member-visitor classes give its address and the class's layout but not the address of its class table");  // Class332::Class332
GUEST_NOT_TRANSLATED(0x821E4E10, "asked for by its creator; the op-like member-visitor classes give its address and the class's layout but not the address of its class table");  // ClassA5802ED7::ClassA5802ED7
GUEST_NOT_TRANSLATED(0x821E55C0, "asked for by its creator; the op-like member-visitor classes give its address and the class's layout but not the address of its class table");  // Class205::Class205

// Creators that the getters register: no object of these classes is made
// while their class tables have no known address (a creator's 0 is a failed
// creation).
GUEST_NOT_TRANSLATED(0x82215F28, "registered by Class344's type getter; the fourth script node and op classes give its inline layout but not the address of its class table");  // Class344::Create
GUEST_NOT_TRANSLATED(0x82216AB0, "registered by Class311's type getter; the fourth script node and op classes give its inline layout but not the addresses of its class table and sub-object tables");  // Class311::Create
GUEST_NOT_TRANSLATED(0x82217FD0, "registered by Class219's type getter; the fourth script node and op classes give its inline layout but not the address of its class table");  // Class219::Create
GUEST_NOT_TRANSLATED(0x8221F988, "registered by Class7F6D0448's type getter; the fourth script node and op classes give its construction but not the address of its class table");  // Class7F6D0448::Create (its table is not known)
GUEST_NOT_TRANSLATED(0x82226220, "registered by Class493's type getter; the fourth script node and op classes give its inline construction but not the address of its class table");  // Class493::Create (its table is not known)

// Typed copies and record copies that the copy virtuals and assignments
// call: with no known body those copies leave the copied part as it was.
GUEST_NOT_TRANSLATED(0x8219E9D8, "asked for by the third script node classes' Class234 copy virtual; the element record helpers give its address and arguments but no body");  // Class234's record copy
GUEST_NOT_TRANSLATED(0x821A4490, "asked for by the third script node classes' Class181 copy virtual; the element record helpers give its address and arguments but no body");  // Class181's record copy
GUEST_NOT_TRANSLATED(0x821CDAE8, "asked for by the fourth script node and op classes' Class515 copy virtual; the multiple-inheritance script classes give its address but no body");  // Class515::Assign

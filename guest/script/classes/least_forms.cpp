// Class routines that other code or the class rows call before their bodies
// are bound: each logs once that it ran, does nothing and answers 0 (no
// object, no copy, not read, no descriptor).
#include "guest/kit/least_forms.h"
#include "guest/script/classes/routines.h"

// Constructors that the creators call. Their class tables have no known
// address; the creators that call them answer the constructor's 0, so no
// unconstructed object is handed out.
GUEST_NOT_TRANSLATED(0x8221F2A8, "asked for by its creator; the fourth script node and op classes give its address and body but not Class8942980C's class table nor its member's final table; searched by name, by its creator and getter rows and by the tables its family's constructors name: none is Class8942980C's");  // Class8942980C::Class8942980C (its member's final table is not known)
GUEST_NOT_TRANSLATED(0x821D4300, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter and creator rows and by its subclasses' creators (Class7F6D0448, Class75B25FBC): none gives its table");  // ClassEF7F8415::ClassEF7F8415
GUEST_NOT_TRANSLATED(0x821D4230, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter 0x8220C000 and creator 0x8220BF98 and by its parent's constructor: none gives its table");  // ClassE51B89D2::ClassE51B89D2
GUEST_NOT_TRANSLATED(0x821D6900, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter and creator rows and by its parent Class591's constructor: none gives its table");  // Class593::Class593
GUEST_NOT_TRANSLATED(0x821D6DB8, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter and creator rows and by its parent Class591's constructor: none gives its table");  // Class594::Class594
GUEST_NOT_TRANSLATED(0x821D7920, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter and creator rows and by its member tables (RefHolder, ElementRef): none is its own");  // Class589::Class589
GUEST_NOT_TRANSLATED(0x821D8E68, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter and creator rows and by its member tables: none is its own");  // Class195::Class195
GUEST_NOT_TRANSLATED(0x821D9D10, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter 0x8220E9C0, creator 0x8220E958 and cast 0x82218F10: none gives its table");  // Class450::Class450
GUEST_NOT_TRANSLATED(0x821DAE98, "asked for by its creator; the element record helpers give its address and body but not the address of its class table; searched by name, by its getter and creator rows and by its member tables: none is its own");  // Class342::Class342
GUEST_NOT_TRANSLATED(0x821E3090, "asked for by its creator; the op-like member-visitor classes give its address and the class's layout but not the address of its class table; searched by name, by its getter 0x82211F90, creator 0x82211F28, cast 0x822195A0 and copy 0x821E3510: none gives its table");  // Class332::Class332
GUEST_NOT_TRANSLATED(0x821E55C0, "asked for by its creator; the op-like member-visitor classes give its address and the class's layout but not the address of its class table; searched by name, by its getter 0x82212990 and creator 0x82212928: none gives its table");  // Class205::Class205

// Creators that the getters register: no object of these classes is made
// while their class tables have no known address (a creator's 0 is a failed
// creation).
GUEST_NOT_TRANSLATED(0x82215F28, "registered by Class344's type getter; the fourth script node and op classes give its inline layout but not the address of its class table; searched by name, by its getter 0x82215FF8 and its row: none gives its table");  // Class344::Create
GUEST_NOT_TRANSLATED(0x82216AB0, "registered by Class311's type getter; the fourth script node and op classes give its inline layout, whose block at +12 is Class213's with the same sub-object tables, but not the address of its own class table; searched by name, by its getter 0x82216B88 and its registration, cast and member rows, by its 56-byte layout and by the title-image tables that no constructor or creator stores: none is its own");  // Class311::Create
GUEST_NOT_TRANSLATED(0x82217FD0, "registered by Class219's type getter; the fourth script node and op classes give its inline layout but not the address of its class table; searched by name, by its getter 0x822180A0 and Class213's layout it shares: none gives its table");  // Class219::Create
GUEST_NOT_TRANSLATED(0x8221F988, "registered by Class7F6D0448's type getter; the fourth script node and op classes give its construction but not the address of its class table; searched by name, by its getter 0x8221FA10 and its parent ClassEF7F8415's constructor: none gives its table");  // Class7F6D0448::Create (its table is not known)
GUEST_NOT_TRANSLATED(0x82226220, "registered by Class493's type getter; the fourth script node and op classes give its inline construction but not the address of its class table; searched by name, by its getter 0x82226298 and its 16-byte inline construction: none gives its table");  // Class493::Create (its table is not known)

// Typed copies and record copies that the copy virtuals and assignments
// call: with no known body those copies leave the copied part as it was.
GUEST_NOT_TRANSLATED(0x821CDAE8, "asked for by the fourth script node and op classes' Class515 copy virtual; the multiple-inheritance script classes give its address but no body; searched by its address and name (Class515::Assign) and by Class515's 40-byte layout (CoreClassA base, table 0x82010CE0, +36): no piece gives its body");  // Class515::Assign

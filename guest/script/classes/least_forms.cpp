// Class routines that other code or the class rows call before their bodies
// are bound: each logs once that it ran, does nothing and answers 0 (no
// object, no copy, not read, no descriptor).
#include "guest/kit/least_forms.h"
#include "guest/script/classes/routines.h"

// Typed copies and record copies that the copy virtuals and assignments
// call: with no known body those copies leave the copied part as it was.
GUEST_NOT_TRANSLATED(0x821CDAE8, "asked for by the fourth script node and op classes' Class515 copy virtual; the multiple-inheritance script classes name it only among their typed copies (with Class355::Assign, bound), and their own routines never name Class515; searched by its address and name (Class515::Assign), by Class515's 40-byte layout (CoreClassA base, table 0x82010CE0, a counted array at +36 whose element width only its destructor's free implies) and by the copies of that shape: the CoreClassA copies (Class495 and Class437 copy +8, +12, +16, +20..+32) take the base part only, and the 40-byte copies of the multiple-inheritance classes (Class244, Class200, ElementRefRecord) copy a name or a reference record where Class515 holds its array: no description gives its body; compared besides NoticeFromRecordByte, the key classes' notice handler around it with a host body and no address (it sends a notice with a record's byte +16 and copies nothing), and SetObjectText, which the 40-byte shape and its +12..+36 words also meet (it sets a text slot of an owner's table): neither is a copy");  // Class515::Assign

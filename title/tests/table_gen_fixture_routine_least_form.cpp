// The fixture's typed declaration, bound as a least form.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x82300040);

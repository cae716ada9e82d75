// The fixture row's member copy, bound as a least form.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x82300000);

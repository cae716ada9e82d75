// Leaves a record of each of this folder's declarations for the title's table
// generator, which refuses an address declared twice, a declared routine bound
// nowhere and a declared signature that differs from its body.
#define QEL_GUEST_DECLARATION_RECORDS

#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/ops/registration_data.h"

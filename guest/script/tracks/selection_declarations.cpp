// Leaves a record of each of this folder's selection declarations for the
// title's table generator.
#define QEL_GUEST_DECLARATION_RECORDS

#include "guest/script/tracks/selection_routines.h"

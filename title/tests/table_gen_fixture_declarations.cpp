// The fixture's declaration records, as a folder's declarations.cpp leaves
// them.
#define QEL_GUEST_DECLARATION_RECORDS
#include "title/tests/table_gen_fixture_routines.h"

// Leaves a record of each declaration of the parameter-bearing nodes for the
// title's table generator, which refuses an address declared twice, a
// declared routine bound nowhere and a declared signature that differs from
// its body.
#define QEL_GUEST_DECLARATION_RECORDS

#include "guest/script/nodes/parameter_node_data.h"
#include "guest/script/nodes/parameter_node_routines.h"

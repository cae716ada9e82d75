// The interface identifiers of vkd3d's headers, defined once for the back end.
#define INITGUID
#include "gpu/d3d12/d3d12_api.h"

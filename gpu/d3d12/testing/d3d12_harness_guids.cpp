// The interface identifiers the harness uses, defined apart from it: a test
// that also links the back end takes the back end's definitions, and the
// linker then leaves this object out.
#define INITGUID
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#if defined(_WIN32)
#include <windows.h>
#include <d3d12.h>
#else
#include <vkd3d/vkd3d_utils.h>
#endif

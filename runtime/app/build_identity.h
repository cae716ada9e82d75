#pragma once

// The build identity of this runtime, as a macro so that the Windows resource
// compiler reads the same text into a plug-in's version block as the C++ code
// reports from its entry point.
#define QEL_BUILD_IDENTITY "qel-runtime 1.0 (corvale)"

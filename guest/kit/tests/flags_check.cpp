// Compiled on its own with varying flags: the floating-point header refuses a
// build without SSE4.1 or with fast-math.
#include "guest/kit/fp.h"

int main() { return 0; }

/*
 * Switches denormal flushing through a caller-held MXCSR image.
 */
#include "guest/kit/fp.h"

namespace corvale::guest {

void SetDenormalFlushMode(u32* image, u8 flush) {
  const u32 wanted = flush ? kDenormalFlushBits : 0;
  if ((*image & kDenormalFlushBits) == wanted) return;
  *image = (*image & ~kDenormalFlushBits) | wanted;
  // This loads the image's rounding bits too.
  _mm_setcsr(*image);
}

}  // namespace corvale::guest

/*
 * Walks the flag bytes in one pass and writes the heading at the first nonzero one, so a frame
 * without marks logs nothing.
 */
#include "gpu/core/unsupported_texture_formats.h"

#include "gpu/core/gpu_log.h"

namespace qel::gpu {

void UnsupportedTextureFormats::Report() {
  bool heading_written = false;
  for (uint32_t i = 0; i < xenos::kTextureFormatCount; ++i) {
    const uint8_t bits = flags_[i];
    if (!bits) continue;
    if (!heading_written) {
      QEL_LOG(g_log, log::kError, "Unsupported texture formats used in the frame");
      heading_written = true;
    }
    // Flags add up: bits 5 prints " resource signed" after the name.
    QEL_LOG(g_log, log::kError, "* {}{}{}{}", xenos::GetTextureFormatInfo(xenos::TextureFormat(i)).name,
            (bits & kResource) ? " resource" : "", (bits & kUnsigned) ? " unsigned" : "",
            (bits & kSigned) ? " signed" : "");
    flags_[i] = 0;
  }
}

}  // namespace qel::gpu

// Camera view and camera state copies, the view block of a per-view record and
// the view extent.
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "guest/objects/objects_engine.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {

// The spans follow the record's fields; the gaps (+24..+31, +228..+239,
// +288..+303 and +524..+527, which no field of the copy names) keep the
// destination's bytes.
u32 CameraView::CopyFrom(Guest& g, u32 destination, u32 source) {
  CopySpans(g, destination, source, kCopied);
  return destination;
}
GUEST_FUNCTION(0x820A0238, CameraView::CopyFrom);

u32 CameraState::CopyFrom(Guest& g, u32 destination, u32 source) {
  CopySpans(g, destination, source, std::span(kCopied).first<1>());
  g.Call(guest::objects::routine::CameraViewCopyFrom, destination + kView, source + kView);
  CopySpans(g, destination, source, std::span(kCopied).subspan<1>());
  return destination;
}
GUEST_FUNCTION(0x820A0A50, CameraState::CopyFrom);

// (record, three matrices, view vector, s1, s2, s3; the view word on the
// stack; s4 and s5 in f4 and f5).
void SetViewBlock(Guest& g, u32 record, u32 first, u32 second, u32 third, u32 vector, float s1, float s2,
                  float s3) {
  const u32 view_word = ReadStackArgument(g, 8);
  EnterScalarFloatMode(g.ctx);
  const float s4 = static_cast<float>(g.ctx.f[4]);
  const float s5 = static_cast<float>(g.ctx.f[5]);
  ViewBlock& block = g.At<ViewBlock>(record);
  std::memmove(block.first_matrix, g.Host(first), sizeof(block.first_matrix));
  std::memmove(block.second_matrix, g.Host(second), sizeof(block.second_matrix));
  std::memmove(block.third_matrix, g.Host(third), sizeof(block.third_matrix));
  std::memmove(block.view_vector, g.Host(vector), sizeof(block.view_vector));
  block.scalars123[0] = s1;
  block.scalars123[1] = s2;
  block.scalars123[2] = s3;
  block.scalars45[0] = s4;
  block.scalars45[1] = s5;
  block.view_word = view_word;
  block.cleared[0] = 0;
  block.cleared[1] = 0;
}
GUEST_FUNCTION(0x820A13F8, SetViewBlock);

void GetViewExtent(Guest& g, u32 camera, u32 out) {
  EnterScalarFloatMode(g.ctx);
  const u32 params = g.Read<u32>(guest::core::title::kCameraSettings);
  float width, height;
  if (params != 0 && g.Read<u8>(params + kTitleParamsExtentFlags) != 0 &&
      g.Read<u8>(params + kTitleParamsExtentFlags + 1) != 0 && g.Read<u8>(params + kTitleParamsExtentFlags + 2) != 0) {
    width = static_cast<float>(g.Read<s32>(params + kTitleParamsWidth));
    height = static_cast<float>(g.Read<s32>(params + kTitleParamsHeight));
  } else {
    const auto f = [&](u32 offset) { return g.Read<float>(camera + offset); };
    width = std::fabs(f(CameraView::kBoundsWidth) + f(CameraView::kBoundsX));
    height = std::fabs(f(CameraView::kBoundsHeight) + f(CameraView::kBoundsY));
  }
  const float scale = g.Read<float>(guest::core::title::kDepthBias1);
  g.Write<float>(out, width * scale);
  g.Write<float>(out + 4, height * scale);
  g.Write<float>(out + 8, width);
  g.Write<float>(out + 12, height);
}
GUEST_FUNCTION(0x820A0470, GetViewExtent);

}  // namespace corvale::guest::objects

// Split view set-up of Class745: the splits' shared shader parameters, one
// camera-to-split-clip matrix per split, and the split source's plane in
// world space. The render context holds four splits; a longer distance list
// is cut to four (logged once). Every product, quotient and sum is rounded
// to single precision.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/kit/log_once.h"
#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

namespace cv = camera_view;

inline constexpr u32 kSourceRecordSlot = 40;               // (object, out record, camera)
inline constexpr u32 kSplitViewSlot = 47;                  // (object, camera, split, out rows, out matrix)

// Four is all the context has room for: the 64-byte matrices from 18784 end at 19040, where the
// row of reciprocal edges begins, and the distances from 19200 end at 19216, where the per-split
// pairs begin. A fifth split would overwrite both.
inline constexpr u32 kMaxSplits = 4;

constexpr auto F = view_params::Float;
constexpr auto Copy = view_params::CopyWords;
constexpr auto Row = view_params::StoreRow;

}  // namespace

// (object, context, camera view)
void Class745SetUpSplitViews(Guest& g, u32 object, u32 context, u32 camera) {
  g.Call(guest::render::routine::FillSlotPointers, object, context, camera);
  const u32 settings = g.Read<u32>(object + 240);
  const float k0 = F(g, guest::core::title::kFloatZero), k1 = F(g, guest::core::title::kFloatOne), kh = F(g, guest::core::title::kFloatHalf);
  Copy(g, context + 18576, object + 64, 16);
  const float scale = F(g, object + 548) * F(g, camera + 512);
  // The fourth component holds the combined scale by itself, beside the three values already
  // multiplied by it.
  Row(g, context + 18608, scale * F(g, camera + 576), scale * F(g, camera + 580), scale * F(g, camera + 584),
      scale * k1);
  g.Call(guest::math::routine::DirectionFromAngles, context + 18592, F(g, camera + 516), F(g, camera + 520));

  const u32 distances = g.Read<u32>(settings + 120);
  const u32 listed = core::CountedArrayCount(g, distances);
  if (listed > kMaxSplits) {
    GUEST_LOG_ONCE(kWarning, "corvale: a split view lists {} splits; the first four are used", listed);
  }
  const u32 n = std::min(listed, kMaxSplits);
  // With an empty list, listed - 1 would wrap to a huge index, so the row at 18672 is left as it
  // was. The uncut count is used here: of six distances the sixth is read, although the loops
  // below stop at the fourth.
  if (listed != 0) {
    // The last listed distance bounds the whole split range.
    const float last = F(g, distances + 4 * (listed - 1));
    const float bound = F(g, guest::core::title::kRangeBound);
    Row(g, context + 18672, k1 / last, last, k1 / (bound < k0 ? bound : k0), k0);
  }
  Copy(g, context + 19152, guest::render::title::kEffectRow, 16);
  Copy(g, context + 19088, settings + 108, 12);
  const float edge = static_cast<float>(g.Read<s32>(settings + 100));
  Row(g, context + 19040, k1 / edge, k1 / edge, k0, k0);
  Copy(g, context + 19200, guest::core::title::kScreenVectorValue, 16);
  // Overwrites the front of the default row just copied, so it must come second. With two splits,
  // the words at 19208 and 19212 keep their defaults.
  Copy(g, context + 19200, distances, 4 * n);
  const float split_scale = F(g, settings + 124);
  for (u32 i = 0; i < n; ++i) {
    const float d = F(g, distances + 4 * i);
    // Each split gets a band centred on its distance, stored as start and reciprocal width. For d
    // = 100 and split_scale = 5, t is 10, a is 90 and b is 1 / (110 - 90) = 0.05, so (x - a) * b
    // runs from 0 at 90 to 1 at 110.
    const float t = kh * (d / split_scale);
    const float a = d - t;
    const float b = k1 / ((t + d) - a);
    // Two pairs share a 16-byte row: splits 0 and 1 go to 19216 and 19224, splits 2 and 3 to 19232
    // and 19240.
    const u32 at = (i < 2 ? 19216 : 19232) + 8 * (i % 2);
    g.Write<float>(context + at, a);
    g.Write<float>(context + at + 4, b);
  }

  GuestFrame frame(g, 16 + 64 + 96 + 64 + sizeof(CameraView));
  const u32 source = frame.Locals(), projection = source + 16, rows = projection + 64, matrix = rows + 96,
            view = matrix + 64;
  g.CallVirtual(object, kSourceRecordSlot, source, camera);
  g.Call(guest::render::routine::BuildTextureBiasMatrixAt, g.Read<u32>(settings + 100), projection);
  for (u32 i = 0; i < n; ++i) {
    g.CallVirtual(object, kSplitViewSlot, camera, i, rows, matrix);
    // One view record on the guest stack serves every split, so it is reset before this split's
    // matrix and rows go in. The bias matrix in projection is the same for all splits and is built
    // once, before the loop.
    g.Call(guest::render::routine::CameraViewReset, view);
    g.Call(guest::render::routine::SetWorldMatrix, view, matrix, 1u);
    g.Call(guest::render::routine::SetTransform, view, rows);
    StoreCameraToViewClip(g, camera, view, projection, context + 18784 + 64 * i);
  }

  const float sx = F(g, source), sy = F(g, source + 4), sz = F(g, source + 8);
  float v[3];
  for (u32 l = 0; l < 3; ++l) {
    // Turns the source's direction by the camera's three axis rows. The brackets fix the order of
    // rounding; regrouping the sums can change the last bits.
    v[l] = (sx * F(g, camera + 240 + 4 * l) + sy * F(g, camera + 256 + 4 * l)) + sz * F(g, camera + 272 + 4 * l);
  }
  const float dot = (F(g, camera + 288) * v[0] + F(g, camera + 292) * v[1]) + F(g, camera + 296) * v[2];
  // The plane's offset moves with the camera position: a source of (0, 0, 1, 5) seen by an
  // unrotated camera at (0, 0, 10) gives (0, 0, 1, 15).
  Row(g, context + 18640, v[0], v[1], v[2], dot + F(g, source + 12));
}
GUEST_FUNCTION(0x8214CBF8, Class745SetUpSplitViews);

GUEST_TYPE_VIRTUAL(0x8214D230, AddressOf(guest::render::routine::Class745GetType));  // Class745
GUEST_COPY_FROM(0x82152958, {.cast = 0x8214FA08, .steps = {classes::CopyCall(AddressOf(guest::render::routine::Class90CopyFrom))}});  // Class745

}  // namespace corvale::guest::render

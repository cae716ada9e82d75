// Owner placement read from a bit stream: translation, angles and the motion
// vector, then the owner placed through RefreshLinkedObjects.

#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/script/placement/bit_fields.h"
#include "guest/script/placement/owner_placement.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::placement {

namespace {
constexpr u32 kOwnerMotion = 748;
// The frame: the placement matrix, the angles, and a stand-in motion vector
// for an owner without a motion record.
constexpr u32 kMatrix = 0, kAngles = 64, kScratchMotion = 80, kFrameSize = 96;
}  // namespace

// The fourth words that the reads leave open are written: K1 in the
// translation row (a point) and K0 in the motion vector (a direction), so
// that a later compare of the matrix or the vector sees defined values.
void ReadOwnerPlacement(Guest& g, u32 element, u32 stream, u8 keep_motion_state) {
  const u32 owner = g.Read<u32>(element + 4);
  const u32 record = g.Read<u32>(owner + kOwnerMotion);
  GuestFrame frame(g, kFrameSize);
  const u32 at = frame.Locals();
  const u32 matrix = at + kMatrix, angles = at + kAngles;
  const u32 motion = record != 0 ? record : at + kScratchMotion;
  const Ptr<core::BitStream> bits(stream);
  std::memset(g.Host(at), 0, kFrameSize);
  ReadFixedTriple(g, bits, matrix + 48, 14, 11, 0);
  g.Write<u32>(matrix + 60, g.Read<u32>(guest::core::title::kFloatOne));
  ReadFixedTriple(g, bits, angles, 9, 2, 1);
  ReadFixedTriple(g, bits, motion, 12, 10, 1);
  g.Write<u32>(motion + 12, g.Read<u32>(guest::core::title::kFloatZero));
  g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g.Read<float>(angles), g.Read<float>(angles + 4),
         g.Read<float>(angles + 8));
  g.Call(routine::RefreshLinkedObjects, owner, matrix, 0u, keep_motion_state == 0 ? 1u : 0u);
}

}  // namespace corvale::guest::script::placement

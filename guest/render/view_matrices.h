#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::render {

// Small helpers of the view set-ups and their render parameters.
namespace view_params {
inline float Float(const Guest& g, u32 at) { return g.Read<float>(at); }
inline void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}
inline void StoreRow(Guest& g, u32 at, float x, float y, float z, float w) {
  g.Write<float>(at, x);
  g.Write<float>(at + 4, y);
  g.Write<float>(at + 8, z);
  g.Write<float>(at + 12, w);
}

// {0, 0, edge, edge}
inline void StoreSquareViewport(Guest& g, u32 at, u32 edge) {
  g.Write<u32>(at, 0);
  g.Write<u32>(at + 4, 0);
  g.Write<u32>(at + 8, edge);
  g.Write<u32>(at + 12, edge);
}
}  // namespace view_params

// out = (identity rows of K1/K0 with `offset` as the fourth row) times the
// object's world matrix; `rows` is 64 bytes of scratch.
void PlaceAtLocalOffset(Guest& g, u32 out, u32 rows, u32 offset, u32 world);

// The plane (a, b, c, d) at `plane`, given in the frame of `matrix`, in world
// space: out <- (n, n . translation + d) with n = a row0 + b row1 + c row2.
void StoreWorldPlane(Guest& g, u32 out, u32 matrix, u32 plane);

// out = N V P: N the rigid inverse of the camera's third matrix with its rows
// masked by the title's lane mask and its w lanes set to K0, K0, K0, K1; V
// the view's world-to-clip matrix; P the given projection. Either view's
// derived matrices are brought up to date first when they are stale.
// Runs the family's view-pass begin or finish with the eight register
// arguments and the two stacked words (camera view, colour surface); returns
// its result.
u32 CallFamilyViewPass(Guest& g, const u32 (&registers)[8], u32 camera, u32 surface);

// Places a view on one face of a cube around the object (its position +64,
// its range +96): the face's rows moved to the object, a square projection,
// the cube's depth constants in the context and the viewport {0, 0, edge, edge}.
void PlaceCubeFaceView(Guest& g, u32 object, u32 context, u32 view, u32 face, u32 edge);

void StoreCameraToViewClip(Guest& g, u32 camera, u32 view, u32 projection, u32 out);

}  // namespace corvale::guest::render

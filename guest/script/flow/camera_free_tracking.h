#pragma once

#include "guest/kit/kit.h"

// A camera entry's tracking of its target's height, and the free camera a
// player flies with the pad over a camera stack's first view.
namespace corvale::guest::script::flow {

// (tracker, body, -, -, position, step, rate) -> 1 when the headroom query
// ran the object update this step. The tracker is the entry's target record
// (+160 of the entry); the position is a 16-byte vector whose third float is
// replaced by the tracked height.
u32 TrackCameraTarget(Guest& g, u32 tracker, u32 body, u32, u32, u32 position, float step, float rate);

// The free camera's tuning: movement speed, the turn factors of the two turn
// axes, the per-component movement boost, the turn boost and the limits of the
// second angle.
struct FreeCameraTuning {
  float speed;
  float turn_a;
  float turn_b;
  float move_boost[4];
  float turn_boost;
  float low;
  float high;
};
// The values the bound routine uses.
const FreeCameraTuning& DefaultFreeCameraTuning();

// (body): one frame of the free camera while the title's switch is on.
void CameraStackBodyUpdateFreeCamera(Guest& g, u32 body);
void CameraStackBodyUpdateFreeCameraWith(Guest& g, u32 body, const FreeCameraTuning& tuning);

}  // namespace corvale::guest::script::flow

#pragma once

#include "guest/kit/kit.h"

// Camera stack views, Class130/Class237 rendering, the clipped render pass,
// the camera stacks' state streaming and the rate target of a camera block.
namespace corvale::guest::script::flow {

// A streaming request of the main loop: its flags (bit 0 write, bit 1 read)
// and the two bit streams.
struct CameraStreamRequest {
  be<u32> flags;
  be<u32> write_stream;
  be<u32> read_stream;
};
GUEST_OFFSET(CameraStreamRequest, flags, 0);
GUEST_OFFSET(CameraStreamRequest, write_stream, 4);
GUEST_OFFSET(CameraStreamRequest, read_stream, 8);

inline constexpr u32 kCameraStreamWrite = 0x1;
inline constexpr u32 kCameraStreamRead = 0x2;

// (request): writes or reads the camera state object and the five stacks'
// bodies (no stack before they are built); writing wins when both bits are
// set.
void SyncCameraStackStates(Guest& g, u32 request);

// (block, value, ticks): the block's projection mode is cleared, its
// field-of-view rate record aims at `value` over `ticks`, and a step that
// points away from the new target is cancelled.
void CameraBlockSetRateTargetA(Guest& g, u32 block, float value, s32 ticks);

// (object, device, view record, vector block, value): a Class237 draws its
// element ring and its two channels in the frame of `vector block`.
void Class237Render(Guest& g, u32 object, u32 device, u32 view, u32 vectors, float value);

// (object, device, view record, draw parameters): a Class130 draws its
// Class237 (+400); outside mode 2 under a temporary render-state record and
// the parameters' render mode, both undone afterwards.
void Class130Render(Guest& g, u32 object, u32 device, u32 view, u32 parameters);

// (object, device, argument, transform, value): draws the object with the
// device's clip block narrowed to the object's rectangle and its transform
// moved by its horizontal offset; the device block in force is restored.
void ClippedRenderPass(Guest& g, u32 object, u32 device, u32 argument, u32 transform, float value);

// (device, index): draws the view of camera stack `index` (0..4) when the
// stack is active.
void DrawCameraStackView(Guest& g, u32 device, u32 index);

// Least forms: the camera state object's own stream format is not
// translated; each logs once and moves no bits.
void WriteCameraStateObject(Guest& g, u32 stream);
void ReadCameraStateObject(Guest& g, u32 stream);
// Least forms: what a Class237's elements and channels draw, and the
// transform a view takes from the camera's attached object, are not
// translated; each logs once and draws or changes nothing.
void UpdateClass237Element(Guest& g, u32 element, u32 device, u32 view, u32 transform, float value);
void UpdateClass237Channel(Guest& g, u32 channel, u32 device, u32 view, u32 transform, u32 record, u32 first);
void UpdateAttachedTransform(Guest& g, u32 view, u32 source);
void RenderClass237Object(Guest& g, u32 object, u32 device, u32 argument, u32 transform);
void RenderObjectPass(Guest& g, u32 object, u32 device, u32 argument, u32 transform, float value);

}  // namespace corvale::guest::script::flow

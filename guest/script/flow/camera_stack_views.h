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

// (request): writes or reads the global element manager's attached element
// ring and the five stacks' bodies (no stack before they are built); writing wins when both bits are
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

// (element, frame record, view, transform, opacity): a draw virtual of an
// element that lays a sheet frame: draws the frame and then the children with
// the frame record's clip block narrowed to the element's rectangle and the
// transform moved by its horizontal offset; the block in force is restored.
void ClippedRenderPass(Guest& g, u32 object, u32 device, u32 argument, u32 transform, float value);

// (device, index): draws the view of camera stack `index` (0..4) when the
// stack is active.
void DrawCameraStackView(Guest& g, u32 device, u32 index);

// A least form: what a Class237's channels draw is not translated; it logs
// once and draws nothing.
void UpdateClass237Channel(Guest& g, u32 channel, u32 device, u32 view, u32 transform, u32 record, u32 first);

// --- Camera views as stacks of entries (camera_stack_view_entries.cpp) -------
// Bound at their addresses: the update, the push and the five pushes of
// fixed kinds (routines.h). The others have no known address.

// (view, ticks): advances the entries up to the first that still waits,
// blends them, drops the entries a completed later one covers, and rebuilds
// the view's position, angles and world matrix. A count outside 1..6 is not
// updated.
void CameraStackViewUpdate(Guest& g, u32 view, s32 ticks);
// (view, kind, duration, target) -> the entry filled: a non-positive
// duration (or a count outside 1..6) cuts to one entry; a waiting top entry
// is reused; six running entries blend their two oldest.
u32 CameraStackViewPush(Guest& g, u32 view, u32 kind, s32 duration, u32 target);
// Kinds 1, 2 and 3 push nothing while the top entry is the same camera and
// lasts at least as long; kinds 5 and 6 hand their target to the object
// update.
void CameraStackViewPushPositions(Guest& g, u32 view, s32 duration, u32 target, u32 start);
void CameraStackViewPushLookAt(Guest& g, u32 view, s32 duration, u32 position, u32 target);
void CameraStackViewPushTarget(Guest& g, u32 view, s32 duration, u32 target, u32 point, u8 follow);
void CameraStackViewPushTargetFollow(Guest& g, u32 view, s32 duration, u32 target);
void CameraStackViewPushTargetHeading(Guest& g, u32 view, s32 duration, u32 target);

// The view an update or a push runs for (0 outside them).
u32 CurrentCameraStackView();
// (target record, out): the target's point for the record's point index
// with the height offset added; with no live target or spatial node, the
// entry's target position (the record is its +160).
void GetTargetRecordPosition(Guest& g, u32 record, u32 out);
// (view) -> 1 when every entry below the top has a kind of 4 or more and
// entry 0's target and point (also with no such entry).
u8 LowerEntriesShareTarget(Guest& g, u32 view);

// (entry, ticks): an entry's own step, the blend state record's rate set-up
// over the ticks: the angle offsets follower at +96 stepped, then the
// entry's angles +64 composed from the mode's angles +32 and the offsets.
void CameraEntryStep(Guest& g, u32 entry, s32 ticks);
// Least forms: the wait between two entries (0 ticks) and the direction
// length above which a push turns towards its target (the default float).
s32 CameraPushWaitTicks(Guest& g);
float CameraDirectionThreshold(Guest& g);

}  // namespace corvale::guest::script::flow

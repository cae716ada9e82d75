#pragma once

#include "guest/kit/kit.h"

// Draw queues: the participants of one drawing stage and, per bucket, the
// draw entries of each pass. Running a bucket and pass lets every listed
// participant that reports itself active draw; the refresh recomputes the
// queue's flags and whether it runs at all.
namespace corvale::guest::platform {

// Participants draw through slot 16 (no argument), 17 (a, b) or 15 (a).
void DrawQueueRunBucket(Guest& g, u32 queue, u32 bucket, u32 pass);
void DrawQueueRunBucketWithArgs(Guest& g, u32 queue, u32 a, u32 b, u32 bucket, u32 pass);
void DrawQueueRefresh(Guest& g, u32 queue);
// FrameViewRecord::QueueDrawRecord: appends a 56-byte draw record for the
// key to the frame view record's buffer (made on first use in a frame) and
// links it at the head of the key's list; 1 when queued, 0 when suppressed
// (key flag 0x80 with the caller's flag 0x04), full or without a buffer. Its
// guest entry is the render layers' submit (RenderLayerSubmit of
// guest/world), whose arguments are the request's in order.
struct DrawRecordRequest {
  u32 frame, key, drawable, flags, a5, a6, bucket, a8;
  float f1, f2;
  u32 s9, s10, s11, s12;
};
u32 QueueDrawRecord(Guest& g, const DrawRecordRequest& request);
u32 DrawCommandSubmit(Guest& g, u32 command, u32 context, u32 view, u32 drawable, u32 pass, u32 bucket, u32 word_a,
                      u32 word_b);

// A draw queue.
struct DrawQueue {
  u8 pad0[96];
  be<u32> reset_word1;
  be<u32> reset_word2;
  u8 pad1[4];
  be<s32> mode;  // 0-5
  be<u16> state_short;
  be<u16> flags;  // bit 0 wanted
  u8 pad2[2];
  u8 forced_byte;
  u8 pad3[5];
  be<u32> participants;  // counted array of participant pointers
  u8 pad4[4];
  u8 enabled;
  u8 pad5[15];
  be<u32> buckets;  // one word per bucket: the bucket's binding set, 0 = empty
};
GUEST_OFFSET(DrawQueue, reset_word1, 96);
GUEST_OFFSET(DrawQueue, reset_word2, 100);
GUEST_OFFSET(DrawQueue, mode, 108);
GUEST_OFFSET(DrawQueue, state_short, 112);
GUEST_OFFSET(DrawQueue, flags, 114);
GUEST_OFFSET(DrawQueue, forced_byte, 118);
GUEST_OFFSET(DrawQueue, participants, 124);
GUEST_OFFSET(DrawQueue, enabled, 132);
GUEST_OFFSET(DrawQueue, buckets, 148);

// The virtual slots of a participant.
namespace participant {
inline constexpr u32 kIsActive = 14;
inline constexpr u32 kDrawWithArg = 15;
inline constexpr u32 kDraw = 16;
inline constexpr u32 kDrawWithArgs = 17;
}  // namespace participant

}  // namespace corvale::guest::platform

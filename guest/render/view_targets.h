#pragma once

#include "guest/kit/kit.h"

// View target records (16 bytes: +0 render target, +8 and +12 links of the
// ring of live targets whose oldest record is named by the word at
// 0x8244DEAC) and the small target and parameter helpers the cube and
// view-target passes share.
namespace corvale::guest::render::view_targets {

// Render-target record fields.
inline constexpr u32 kWidth = 748, kHeight = 752, kColourWord = 756, kDepthWord = 760, kKind = 764, kFlags = 768;

// A record holds a live target when its target and both links are set.
bool TargetComplete(const Guest& g, u32 record);

// The record lets its target go: the render-surface slot release (the
// target's bytes leave the live total, the record leaves the ring).
void ReleaseViewTarget(Guest& g, u32 record);

// The render-surface slot acquisition: keeps the record's target when its
// description matches; otherwise releases it and creates one, evicting stale
// and then the oldest live targets while creation fails, and links the
// record into the ring. 1 on success, 0 when nothing more can be released.
u32 EnsureSlotRenderTarget(Guest& g, u32 record, u32 kind, u32 width, u32 height, u32 flags, u32 colour, u32 depth);

struct TargetDesc {
  u32 edge = 0, second = 0, colour = 0, depth = 0;
};
// The description of a cube-map pass's target: kind 2 (+120) copies the
// shared target's; other kinds give nothing (all zero) until the passes that
// own them are built.
TargetDesc QueryPassTargetDesc(const Guest& g, u32 pass);

// context +18768 + 4 i: the target of the object's view target record i
// (+620 + 16 i) for each view the object answers for, else 0.
void StoreViewTargetWords(Guest& g, u32 object, u32 context, u32 view);

// context +18560 <- (sin(angle) * the title's angle scale, K0, K0, K0).
void StoreSineParam(Guest& g, u32 context, float angle);

// The depth-reconstruction constants of a cube face at context +19328..+19340
// for the range far (near and the offset are title constants).
void StoreCubeDepthConstants(Guest& g, u32 context, float far);

}  // namespace corvale::guest::render::view_targets

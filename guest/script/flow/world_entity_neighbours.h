#pragma once

// Routines of the neighbouring areas that the script event dispatch, the
// world entities and the ClassB48D79DF family call and that no area gives an
// address for: host functions registered nowhere. The scan record's clear is
// whole and the second flag change goes on to the node's bound routine; the
// others are marked as least forms beside their definitions. Those whose work
// is known from what their callers rely on do it; the others log once that
// they ran and do nothing (an answer of "not handled").
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// --- World entity attachment ---------------------------------------------------

// (node, set, clear): the node's u16 at +370 := (old | set) & ~clear, through
// SpatialNode::ChangeSecondFlags.
void SpatialNodeChangeFlagsB(Guest& g, u32 node, u32 set, u32 clear);
// (record): the 200-byte entry scan record cleared.
void EntryScanRecordInit(Guest& g, u32 record);

// --- World entity state --------------------------------------------------------

// Not translated yet: notes its call and does nothing.
void ResetNodeToOwnerSlot(Guest& g, u32 node);
// The kind word of the removal notice of an unlisted top-level entity: 0.
u32 EntityRemovalNoticeKind(const Guest& g);

// --- World entity advance --------------------------------------------------------

// Not translated yet: notes its call and does nothing.
void WorldEntityFireEvent(Guest& g, u32 entity, u32 event, u32 player_record);
// The arrival tolerance of a motion record's track follower: 0.
float MotionProgressTolerance(const Guest& g);
// The second fade constant (the fade factor is timer * K / (length * K)): 1.
float EntityFadeScale(const Guest& g);

// --- World sections -----------------------------------------------------------

// Not translated yet: each notes its call and does nothing, except as said.
void AttachEffectOwner(Guest& g, u32 owner, u32 section);
void BindClass74ToSection(Guest& g, u32 element, u32 section);
// False: no section is suppressed.
bool IsSectionSuppressed(Guest& g, u32 world, u32 section);

// --- Tests ---------------------------------------------------------------------

// When set, the routines above add a line naming themselves and their
// arguments to `calls`. Nothing a test sets changes what they do.
struct WorldEntityNeighbourHooks {
  std::vector<std::string>* calls = nullptr;
};
inline thread_local WorldEntityNeighbourHooks* world_entity_neighbours = nullptr;

}  // namespace corvale::guest::script::flow

#pragma once

// Cue sequences: timed lists of cues that start actions on world objects,
// advanced once per frame (or by a movie's clock), and their network state.

#include "guest/app/app.h"

namespace corvale::guest::app {

struct CueSequence {
  be<u32> vtable;
  be<u32> definition;    // +4
  be<u32> bound_handle;  // +8: the object the cues' elements are evaluated against
  be<float> value;       // +12: first float of the cue evaluations
  be<s32> current;       // +16
  be<s32> end;           // +20
  be<s32> next;          // +24: the next cue to fire
  be<u32> actor_handle;  // +28: actor of the last fired cue
  u8 running;            // +32: a cue action runs
  u8 pad33[3];
  be<u32> action_record;  // +36
  u8 words40[17];
  u8 delete_when_over;  // +57
  u8 pad58[2];
  be<u32> handles[2];        // +60, +64
  be<float> carried;         // +68
  be<u32> definition_links[2];  // +72 previous, +76 next
  be<u32> running_links[2];     // +80 previous, +84 next
};
GUEST_SIZE(CueSequence, 88);
GUEST_OFFSET(CueSequence, running, 32);
GUEST_OFFSET(CueSequence, action_record, 36);
GUEST_OFFSET(CueSequence, delete_when_over, 57);
GUEST_OFFSET(CueSequence, handles, 60);
GUEST_OFFSET(CueSequence, carried, 68);
GUEST_OFFSET(CueSequence, definition_links, 72);
GUEST_OFFSET(CueSequence, running_links, 80);

struct Cue {
  u8 head[12];
  be<s32> time;            // +12
  u8 element[28];          // +16: float parameter element evaluated when the cue fires
  be<u32> target_handle;   // +44
  u8 words48[8];
  be<u32> actor_handle;    // +56
  be<u32> secondary_handle;  // +60
  be<u32> word64;
  be<u32> action_element;  // +68: action index
  u8 no_scene;             // +72
  u8 world_actor;          // +73
  u8 scene_flag;           // +74
  u8 pad75;
};
GUEST_SIZE(Cue, 76);
GUEST_OFFSET(Cue, time, 12);
GUEST_OFFSET(Cue, target_handle, 44);
GUEST_OFFSET(Cue, actor_handle, 56);
GUEST_OFFSET(Cue, action_element, 68);
GUEST_OFFSET(Cue, no_scene, 72);

// The message that starts a sequence or requests a world change.
struct CueStartMessage {
  be<u32> vtable;
  be<u32> kind;        // +4: 0 resets only
  WorldKey key;        // +8
  be<u32> parameter;   // +16
  u8 clear_entry;      // +20
  u8 change_world;     // +21
  u8 pad22[2];
  be<u32> source_handle;  // +24
  be<float> value;        // +28
};
GUEST_SIZE(CueStartMessage, 32);
GUEST_OFFSET(CueStartMessage, source_handle, 24);

u32 CueSequenceAdvance(Guest& g, u32 sequence, s32 step);
void CueSequenceFireCue(Guest& g, u32 sequence, s32 index);
void CueSequenceOnActionDone(Guest& g, u32 status, u32 record, u32 sequence, s32 index);
void CueSequenceReadState(Guest& g, u32 sequence, u32 reader);
void SyncCueSequencesWithStream(Guest& g, u32 context);
void CineManagerSyncWithStream(Guest& g, u32 manager, u32 context);
void CueStartMessageReadAndApply(Guest& g, u32 message, u32 reader, u32 key);

}  // namespace corvale::guest::app

#pragma once

// The focus host (the script UI widget, Class4FFA0C5B over Class7ABC85D2) and
// its attachment holders: the routines without a known guest address, host
// functions registered nowhere. The addressed ones are declared in
// routines.h (and classes/routines.h for the two assignments).
#include "guest/kit/guest.h"

namespace corvale::guest::script::ui {

// --- Construction, destruction, copy -----------------------------------------

// (object, owner) -> object: the managed-object base, the class's table, +88..
// +96 and +432..+460 zero, the embedded TrackedElementB at +112 owned by the
// object.
u32 Class7ABC85D2Construct(Guest& g, u32 object, u32 owner);
// (object, flags) -> object: the destructor body, then the memory freed when
// bit 0 of the flags is set.
u32 Class7ABC85D2DeletingDestructor(Guest& g, u32 object, u32 flags);
// (host): the activation pass, the host out of its screen's three rings
// (each only when both its links are set), the event entries released, the
// base body.
void FocusHostDestroy(Guest& g, u32 host);
u32 FocusHostDeletingDestructor(Guest& g, u32 host, u32 flags);
// (host, owner) -> host (bound at its address): the base level, +464..+508
// and +516..+528 zero, +512 -1, the two vectors, +576 1, +592..+604 zero and
// the five focus records {0, 0, 0, default, default}.
u32 FocusHostConstruct(Guest& g, u32 host, u32 owner);

// --- Selection (selection.cpp) -------------------------------------------------

// (host, direction, from or 0 the selection) -> a new node was selected.
bool FocusHostMoveSelection(Guest& g, u32 host, u32 direction, u32 from);
// (host, user, node, stop): event 47 to every node from just below `stop`
// down to `node`, outermost first.
void FocusHostEnterChain(Guest& g, u32 host, s32 user, u32 node, u32 stop);
// (node) -> the node to select: its neighbour in `direction`, or 0.
u32 FocusNeighbour(Guest& g, u32 node, u32 direction);

// --- Node activation and the host's update (focus_update.cpp) -------------------

// (node, on, mode): bit 0x20 of +24; mode 0x01 keeps the children as they
// are, 0x02 delivers through the handler targets instead of slot 19.
void FocusNodeSetActive(Guest& g, u32 node, u32 on, u32 mode);
// The latching node's slot 29.
void LatchingFocusNodeSetActive(Guest& g, u32 node, u32 on, u32 mode);
void FocusHostOnActivateEvent(Guest& g, u32 host, u32 a, u32 b, u32 key);
void FocusHostRunUpdateEvent(Guest& g, u32 host, u32 args, u32 floats);
void FocusHostUpdate(Guest& g, u32 host, u32 holder, u32 u, u32 list, u32 args, u32 floats);

// --- The per-frame tree update (focus_tree.cpp) ----------------------------------

// At most this many children of one host are updated in a frame.
inline constexpr u32 kMaxUpdatedChildren = 52;
// (host, ticks): the host and then every child host of its ring.
void FocusHostUpdateTree(Guest& g, u32 host, u32 ticks);
// The host whose tree update runs on this thread (0 outside one), saved and
// restored around every nested update. The title keeps it in a global whose
// address is not known: it is kept on the host side.
u32 CurrentUpdatingHost();

// --- Attachment holders (attachment_holders.cpp) -------------------------------------

// At most this many hosts of one holder's ring are collected for a start or
// a matrix update.
inline constexpr u32 kMaxCollectedAttachments = 202;
// The attachment holder in whose scope a host is started or a holder's
// matrix is set on this thread (0 outside one), saved and restored around
// each. The title keeps it in a global whose address is not known: it is kept
// on the host side.
u32 CurrentAttachmentHolder();
// (host): started under its screen, when it has one.
void FocusHostStartUnderHolder(Guest& g, u32 host);
// (record {+0 host or 0, +4 present byte}).
void RunWaitFrameHostStep(Guest& g, u32 record);
// (object): the global holder's hosts of the live objects named by the
// handle records at +40 and +48 (one for a handle both hold) started under
// their holders, then both records cleared.
void StartReferencedFocusHosts(Guest& g, u32 object);
// (object, ticks): the same hosts' trees updated; the records are kept.
void UpdateReferencedFocusHosts(Guest& g, u32 object, u32 argument);
// The hosts of the five camera-stack holders and of the global holder
// restarted, their owned objects deleted.
void RestartCameraStackAttachments(Guest& g);
// --- Host trees and attached hosts on bit streams (focus_host_state.cpp) -------------

// Nesting of saved child hosts past this ends a tree (writing: no deeper
// children; reading: the stream is given up).
inline constexpr u32 kMaxNestedHosts = 64;
// (host, stream): the host's record (its base level's state, flags 0x0B,
// ticks, the selected element's id, the event entries) and each saved child
// after a 1 bit and its handle, then a 0 bit.
void FocusHostWriteState(Guest& g, u32 host, u32 stream);
// (host, stream): into the existing tree; a child whose handle names no
// focus host here (a gone one, or an object of another class) ends the
// stream (its record cannot be read past) and changes nothing.
void FocusHostReadState(Guest& g, u32 host, u32 stream);
// (holder, BitSyncContext, form): form 0 full records (the host element
// tree written, the widget tree read under the holder), 1 handle and state,
// other forms the presence bits only.
void SyncAttachmentList(Guest& g, u32 holder, u32 sync, s32 form);
// The global holder, then the five camera stacks' holders.
void SyncCameraAttachments(Guest& g, u32 sync, s32 form);

// (node, ticks): the holder at +400 gets the node's matrix with its axes
// scaled by the source's size per count.
void Class130UpdateHolderMatrix(Guest& g, u32 node, u32 ticks);
// (node, set, clear): the flag change of Class130's u16 +200.
void Class130ChangeFlags(Guest& g, u32 node, u32 set, u32 clear);
void Class130Destroy(Guest& g, u32 node);
u32 Class130DeletingDestructor(Guest& g, u32 node, u32 flags);

}  // namespace corvale::guest::script::ui

#pragma once

#include "guest/core/objects.h"
#include "guest/core/stream.h"

// The language table and localised files, the small utility routines of the
// core runtime, system notifications with the event pump, and text documents
// with their name tree.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Language table

inline constexpr u32 kLanguageCount = 12;
inline constexpr u32 kTextFieldMarker = 0xBBBBBBBB;

struct LanguageTable {
  be<u32> vtable;
  be<u32> context;
  char first[256];
  char second[256];
  u8 enabled[kLanguageCount];
  be<u32> value[kLanguageCount];
};
GUEST_SIZE(LanguageTable, 580);
GUEST_OFFSET(LanguageTable, first, 8);
GUEST_OFFSET(LanguageTable, second, 264);
GUEST_OFFSET(LanguageTable, enabled, 520);
GUEST_OFFSET(LanguageTable, value, 532);

// ---------------------------------------------------------------------------
// Notifications

struct HandlerList {
  be<u32> first;
  be<u32> last;
  be<u32> count;
};
GUEST_SIZE(HandlerList, 12);

struct HandlerNode {
  be<u32> handler;
  be<u32> previous;
  be<u32> next;
};
GUEST_SIZE(HandlerNode, 12);

// The handler list of a notification id, or 0 for an id that is not handled.
u32 HandlerListForId(u32 id);

// The title's per-frame system pump: runs the read-failure handler after a
// failed read, polls the notifications; 0 once a shutdown or session switch
// is requested, else 1. The host's pump override runs it.
u32 PumpSystemEvents(Guest& g);

// ---------------------------------------------------------------------------
// Text documents

struct TextTree {
  be<u32> root;
  be<u32> count;
  be<u32> heap;
};
GUEST_SIZE(TextTree, 12);

inline constexpr u32 kTreeKeySize = 32;

struct TextTreeNode {
  char key[kTreeKeySize];
  be<u32> parent;  // bit 0: black
  be<u32> left;
  be<u32> right;
};
GUEST_SIZE(TextTreeNode, 44);
GUEST_OFFSET(TextTreeNode, parent, 32);

struct TextDocument {
  be<u32> first;
  u8 status;
  u8 pad[3];
  TextTree names;
};
GUEST_SIZE(TextDocument, 20);
GUEST_OFFSET(TextDocument, names, 8);

struct TextElement {
  be<u32> vtable;
  be<u32> kind;  // 0 element, 1 attribute
  be<u32> name;  // name-tree node
  be<u32> text;
  be<u32> next;
  be<u32> previous;
  be<u32> attributes;
  be<u32> children;
  be<u32> same_named;  // counted pointer array on the first element of a name
};
GUEST_SIZE(TextElement, 36);
GUEST_OFFSET(TextElement, text, 12);
GUEST_OFFSET(TextElement, next, 16);
GUEST_OFFSET(TextElement, attributes, 24);
GUEST_OFFSET(TextElement, children, 28);
GUEST_OFFSET(TextElement, same_named, 32);

inline constexpr u32 kTextAttributeSize = 24;

}  // namespace corvale::guest::core
